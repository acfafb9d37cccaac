// The input pin of a test's sink: records what it receives (see SinkRecord)
// and reports each end of stream to the graph as EC_COMPLETE. A sink derives
// its pin from it for the types it takes, its allocator, and the samples it
// refuses or keeps.
#pragma once

#include <streams.h>

#include "sink_record.h"

namespace tavik::test {

class CRecordingInputPin : public CBaseInputPin {
  public:
    CRecordingInputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr);

    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    SinkRecord& Record() { return m_record; }
    const SinkRecord& Record() const { return m_record; }

  protected:
    // A sample the base pin took: S_OK records it; anything else is what
    // Receive answers, and the sample is counted as refused.
    virtual HRESULT Admit(IMediaSample*) { return S_OK; }
    // After the base pin's BeginFlush or EndFlush, before the record's.
    virtual void OnBeginFlush() {}
    virtual void OnEndFlush() {}

  private:
    SinkRecord m_record;
};

}  // namespace tavik::test
