// CSourceSeeking: IMediaSeeking for a source pin in media time, keeping the
// start, stop, duration and rate that its derived class acts on.
#pragma once

#include <windows.h>

#include <strmif.h>

#include "strmbase/com_object.h"
#include "strmbase/sync.h"

class CSourceSeeking : public IMediaSeeking, public CUnknown {
  public:
    DECLARE_IUNKNOWN
    // IMediaSeeking, then CUnknown's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    // S_OK when every asked capability is there, else S_FALSE.
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    // Only TIME_FORMAT_MEDIA_TIME.
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    // E_NOTIMPL: the graph works the position out from its clock.
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    // Stores the positions under m_pLock, then, without it, calls
    // ChangeStop when a stop was given and ChangeStart when a current
    // position was; the result is the last one's.
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    // Stores the rate, then calls ChangeRate without the lock.
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  protected:
    // `pLock` guards the fields below; the object keeps the pointer only.
    CSourceSeeking(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock);

    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;

    REFERENCE_TIME m_rtDuration;
    REFERENCE_TIME m_rtStart;
    REFERENCE_TIME m_rtStop;
    double m_dRateSeeking;
    DWORD m_dwSeekingCaps;
    CCritSec* m_pLock;
};
