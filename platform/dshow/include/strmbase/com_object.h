// COM object plumbing of the base classes: the live-object count, the
// non-delegating IUnknown with aggregation, and the helpers that hand out
// interfaces and strings.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <unknwn.h>
#include <widetext.h>

// Object names only help debugging; they cost a pointer each.
#define NAME(text) W(text)

// Returns `ret` from the calling function when `p` is null.
#define CheckPointer(p, ret) \
    {                        \
        if ((p) == NULL) {   \
            return (ret);    \
        }                    \
    }

// Every object of the base classes counts itself here while it lives, so
// that DllCanUnloadNow knows whether the module is still in use.
class CBaseObject {
  public:
    explicit CBaseObject(LPCWSTR pName);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    static LONG ObjectsActive();

  protected:
    LPCWSTR m_pName;

  private:
    static LONG m_cObjects;
};

// The IUnknown of an object itself, as opposed to the one it forwards to its
// owner when it is aggregated.
struct INonDelegatingUnknown {
    STDMETHOD(NonDelegatingQueryInterface)(REFIID riid, void** ppv) PURE;
    STDMETHOD_(ULONG, NonDelegatingAddRef)() PURE;
    STDMETHOD_(ULONG, NonDelegatingRelease)() PURE;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
  public:
    CUnknown(LPCWSTR pName, LPUNKNOWN pUnk);
    CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);

    // Where the object's IUnknown calls go: the outer object when aggregated,
    // else the object's own non-delegating IUnknown.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

  protected:
    volatile LONG m_cRef;

  private:
    // The object's identity: an IUnknown whose calls reach the
    // non-delegating methods.
    class OwnUnknown : public IUnknown {
      public:
        explicit OwnUnknown(CUnknown* pObject) : m_pObject(pObject) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

      private:
        CUnknown* const m_pObject;
    };

    OwnUnknown m_ownUnknown;
    IUnknown* const m_pUnknown;
};

// Hands out `pUnk` through `ppv` with a reference.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// A task-memory copy of `psz` for the caller to free with CoTaskMemFree.
HRESULT AMGetWideString(LPCWSTR psz, LPWSTR* ppszReturn);

// The IUnknown methods of a class that implements interfaces on a CUnknown:
// they forward to the owner.
#define DECLARE_IUNKNOWN                                            \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { \
        return GetOwner()->QueryInterface(riid, ppv);               \
    }                                                               \
    STDMETHODIMP_(ULONG) AddRef() override {                        \
        return GetOwner()->AddRef();                                \
    }                                                               \
    STDMETHODIMP_(ULONG) Release() override {                       \
        return GetOwner()->Release();                               \
    }
