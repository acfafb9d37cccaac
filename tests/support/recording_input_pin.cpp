/*
 * Lets CBaseInputPin handle samples, flushes and segments first, then writes them to the
 * SinkRecord, so the record follows what the base pin has already done. A sample must pass both
 * the base pin and Admit to be recorded.
 */
#include "recording_input_pin.h"

namespace tavik::test {

CRecordingInputPin::CRecordingInputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                                       HRESULT* phr)
    : CBaseInputPin(pObjectName, pFilter, pLock, phr, W("In")) {}

STDMETHODIMP CRecordingInputPin::Receive(IMediaSample* pSample) {
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // Compared with S_OK because the base pin answers S_FALSE, a success code, during a flush.
    // Such a sample is neither recorded nor counted as refused.
    if (hr != S_OK) {
        return hr;
    }
    hr = Admit(pSample);
    if (hr != S_OK) {
        m_record.Refused();
        return hr;
    }
    m_record.Sample(ReadSample(pSample));
    return S_OK;
}

// The answer goes to the source's streaming thread, which does not look at it.
STDMETHODIMP CRecordingInputPin::EndOfStream() {
    // Recorded before the event goes out, so a test woken by EC_COMPLETE finds this end in the
    // record.
    m_record.EndOfStream();
    m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

STDMETHODIMP CRecordingInputPin::BeginFlush() {
    const HRESULT hr = CBaseInputPin::BeginFlush();
    OnBeginFlush();
    m_record.BeginFlush();
    return hr;
}

STDMETHODIMP CRecordingInputPin::EndFlush() {
    const HRESULT hr = CBaseInputPin::EndFlush();
    OnEndFlush();
    m_record.EndFlush();
    return hr;
}

STDMETHODIMP CRecordingInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                            double dRate) {
    const HRESULT hr = CBaseInputPin::NewSegment(tStart, tStop, dRate);
    m_record.Segment(tStart);
    return hr;
}

}  // namespace tavik::test
