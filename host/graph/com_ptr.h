// An owning pointer to a COM interface: one reference, released on reset.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <utility>

namespace tavik {

template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    // Takes over a reference the caller already holds.
    static ComPtr Attach(T* p) {
        ComPtr result;
        result.m_p = p;
        return result;
    }
    // Adds a reference of its own.
    static ComPtr Share(T* p) {
        if (p != nullptr) p->AddRef();
        return Attach(p);
    }
    ComPtr(const ComPtr& other) : m_p(other.m_p) {
        if (m_p != nullptr) m_p->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ComPtr() { Reset(); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // For out-parameters: drops the old reference first.
    T** Put() {
        Reset();
        return &m_p;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    void Reset() {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }

    // QueryInterface into another pointer.
    template <typename U>
    HRESULT As(REFIID iid, ComPtr<U>* out) const {
        if (m_p == nullptr) return E_POINTER;
        return m_p->QueryInterface(iid, out->PutVoid());
    }

  private:
    T* m_p = nullptr;
};

}  // namespace tavik
