// A minimal in-process server for the activation tests. It counts its objects
// and class factories, answers DllCanUnloadNow from that count, and logs its
// load, unload and unload queries so that tests can see them.
#include <atomic>
#include <new>

#include <objbase.h>
#include <windows.h>

#include <initguid.h>

#include "test_server.h"

namespace {

// Also counts open LockServer calls. Zero means that the module may be unloaded. A new load of the
// module starts again from zero.
std::atomic<LONG> g_live{0};

// Ties an object's lifetime to g_live and supplies its reference counting. An object starts with
// one reference, which belongs to the code that created it.
template <typename Interface>
class Counted : public Interface {
  public:
    Counted() { ++g_live; }
    virtual ~Counted() { --g_live; }

    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        // The result is kept in a local because m_refs no longer exists after the delete. The
        // virtual destructor makes the delete run through the derived class and lowers g_live.
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

  protected:
    // Hands out this object for IUnknown and for `iid`.
    HRESULT Answer(REFIID riid, REFIID iid, void** ppv) {
        if (ppv == nullptr) return E_POINTER;
        // A refusal clears the output and takes no reference, so the caller has nothing to
        // release.
        if (riid != IID_IUnknown && riid != iid) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<Interface*>(this);
        // This reference belongs to the caller and comes on top of the creator's own.
        AddRef();
        return S_OK;
    }

  private:
    std::atomic<ULONG> m_refs{1};
};

class Probe : public Counted<ITestProbe> {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, IID_ITestProbe, ppv);
    }
    STDMETHODIMP_(LONG) LiveObjects() override { return g_live.load(); }
};

class Factory : public Counted<IClassFactory> {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, IID_IClassFactory, ppv);
    }
    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        // Refused before a probe is made, so g_live does not change.
        if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
        Probe* probe = new (std::nothrow) Probe;
        if (probe == nullptr) return E_OUTOFMEMORY;
        // The new probe has one reference. If the interface is known, QueryInterface makes it two
        // and Release leaves one for the caller. If not, Release drops it to zero and deletes the
        // probe, so no separate cleanup is needed.
        const HRESULT hr = probe->QueryInterface(riid, ppv);
        probe->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL fLock) override {
        // A lock counts like a live object and keeps DllCanUnloadNow at S_FALSE until the matching
        // unlock.
        if (fLock) {
            ++g_live;
        } else {
            --g_live;
        }
        return S_OK;
    }
};

}  // namespace

EXTERN_C __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason,
                                                                    LPVOID) {
    // Thread notifications arrive here too and write nothing, so the log shows loads and unloads
    // of the module alone.
    if (reason == DLL_PROCESS_ATTACH) OutputDebugStringW(kServerAttach);
    if (reason == DLL_PROCESS_DETACH) OutputDebugStringW(kServerDetach);
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // Requests for CLSID_TestNotServed end here, after the module has been loaded for them.
    if (rclsid != CLSID_TestProbe) return CLASS_E_CLASSNOTAVAILABLE;
    Factory* factory = new (std::nothrow) Factory;
    if (factory == nullptr) return E_OUTOFMEMORY;
    // The factory's references are handled as in CreateInstance: the caller's reference survives,
    // and a refused interface leaves no factory behind.
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow(void) {
    // The count is read once, so the logged line and the returned code agree even if another
    // thread changes it meanwhile.
    const bool idle = g_live.load() == 0;
    OutputDebugStringW(idle ? kServerCanUnload : kServerCannotUnload);
    return idle ? S_OK : S_FALSE;
}
