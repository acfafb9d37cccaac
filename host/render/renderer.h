// A renderer filter on our DirectShow base classes: one input pin that takes
// MPEG audio (MPEG Layer III media type) and hands every sample, segment,
// flush and end of stream to a handler, on the thread that delivers them.
//
// As DirectShow renderers do, it reports EC_COMPLETE once per stream, when
// it has seen end of stream, everything delivered has been rendered, and it
// runs (an end that arrives while paused is reported at Run), and
// EC_ERRORABORT when its handler fails, after which it refuses the stream's
// samples.
#pragma once

#include <streams.h>

#include <string>

namespace tavik::render {

class SampleHandler {
  public:
    virtual ~SampleHandler() = default;
    // One delivered sample's bytes. A failure ends the stream with that code.
    virtual HRESULT OnSample(const BYTE* data, LONG length) = 0;
    virtual void OnNewSegment(REFERENCE_TIME start) = 0;
    virtual void OnFlush() = 0;
    virtual void OnEndOfStream() = 0;
    // After OnEndOfStream: waits until what was delivered has been rendered.
    // S_OK once it has, S_FALSE when a flush or a stop cut the wait short, a
    // failure when rendering failed (it ends the stream as OnSample's would).
    virtual HRESULT WaitUntilRendered() { return S_OK; }
    // A handler that renders in real time blocks delivery while it waits for
    // room; these come without the stream's lock, so that it can stop
    // waiting. The filter's new state, once the filter has taken it (a stop:
    // before), and the start and end of a flush before the locked OnFlush.
    virtual void OnStateChange(FILTER_STATE state) {}
    virtual void OnBeginFlush() {}
    virtual void OnEndFlush() {}
    // What failed, in words, after OnSample failed.
    virtual std::string FailureText() const = 0;
    // Whether that was the writing of an output file.
    virtual bool OutputFailed() const = 0;
};

class CRenderer;

class CRendererInputPin : public CBaseInputPin {
  public:
    CRendererInputPin(CRenderer* pRenderer, CCritSec* pLock, HRESULT* phr);

    // Audio, MPEG Layer III, with a wave format block.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // An input pin that proposes no type of its own.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // The properties of the allocator the upstream pin chose, once connected.
    HRESULT AgreedAllocator(ALLOCATOR_PROPERTIES* pProps);
    // The wave format block of the connection's media type, once connected.
    HRESULT AgreedWaveFormat(WAVEFORMATEX* pFormat);

  private:
    CRenderer* const m_pRenderer;
};

class CRenderer : public CBaseFilter {
  public:
    // The new filter with one reference, or null with the failure in *phr.
    static CRenderer* Create(LPCWSTR pName, REFCLSID clsid, SampleHandler* pHandler, HRESULT* phr);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    CRendererInputPin* InputPin() { return &m_pin; }

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    // The streaming failure the handler reported, or S_OK.
    HRESULT StreamFailure();

  protected:
    CRenderer(LPCWSTR pName, REFCLSID clsid, SampleHandler* pHandler, HRESULT* phr);
    // Completes the creation of a renderer made with new: a reference, or
    // null with the failure in *phr.
    static CRenderer* Created(CRenderer* renderer, HRESULT* phr);

  private:
    friend class CRendererInputPin;

    HRESULT OnSample(IMediaSample* pSample);
    void OnEndOfStream();
    void OnFlush();
    void Abort(HRESULT hr);   // m_csStream held
    void StartStream();       // m_csStream held
    void ReportCompletion();  // m_csCompletion held
    void SetRunning(bool running);

    CCritSec m_csFilter;  // the filter's state lock
    // The stream's end and failure, and the handler's calls. A handler that
    // renders in real time holds it while it waits, so a state change never
    // waits for it.
    CCritSec m_csStream;
    // Whether the stream's end was rendered, whether the filter runs, and
    // whether EC_COMPLETE went out: the two that make it, and its sending.
    CCritSec m_csCompletion;
    SampleHandler* const m_pHandler;
    CRendererInputPin m_pin;
    bool m_bEndOfStream = false;
    bool m_bRendered = false;
    bool m_bRunning = false;
    bool m_bCompletionSent = false;
    HRESULT m_hrFailure = S_OK;
};

}  // namespace tavik::render
