// The audio renderer: the renderer filter over an AudioSink, and, as a
// DirectShow audio renderer is, the graph's reference clock. Its clock's time
// is the time of the audio heard; it stands still while paused.
//
// Its IMediaSeeking answers the current position from what has been heard
// (the segment's start plus the audio heard since), and passes everything
// else to the pin it is connected to.
#pragma once

#include <streams.h>

#include "audio_sink.h"
#include "clock_advisor.h"
#include "renderer.h"

namespace tavik::render {

class CAudioRenderer : public CRenderer, public IReferenceClock, public IMediaSeeking {
  public:
    // The new filter with one reference, or null with the failure in *phr.
    static CAudioRenderer* Create(LPCWSTR pName, REFCLSID clsid, AudioSink* pSink, HRESULT* phr);
    ~CAudioRenderer() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IReferenceClock
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  private:
    CAudioRenderer(LPCWSTR pName, REFCLSID clsid, AudioSink* pSink, HRESULT* phr);
    // The seeking of the pin upstream; VFW_E_NOT_CONNECTED without one.
    HRESULT Upstream(IMediaSeeking** ppSeeking);

    AudioSink* const m_pSink;
    ClockAdvisor m_advisor;
};

}  // namespace tavik::render
