// The source filter connected to the host's renderer, in the host's graph or
// directly (see SourceRun). The renderer's handler records what the latest
// streaming run delivered and counts the ends of stream of every run.
#pragma once

#include <streams.h>

#include <string>

#include "renderer.h"
#include "sink_record.h"
#include "source_run.h"

namespace tavik::reliability {

// The renderer's handler: records what the renderer hands it (of a sample,
// its bytes alone).
class Delivery : public render::SampleHandler {
  public:
    HRESULT OnSample(const BYTE* data, LONG length) override;
    void OnNewSegment(REFERENCE_TIME start) override;
    void OnFlush() override { m_record.BeginFlush(); }
    void OnEndFlush() override { m_record.EndFlush(); }
    void OnEndOfStream() override { m_record.EndOfStream(); }
    std::string FailureText() const override { return {}; }
    bool OutputFailed() const override { return false; }

    const test::SinkRecord& Record() const { return m_record; }

  private:
    test::SinkRecord m_record{test::SinkRecord::Keep::LatestRun};
};

// The source filter and the host's renderer, whose handler is Delivery.
class RendererRun : public test::SourceRun {
  public:
    explicit RendererRun(Wiring wiring = Wiring::Graph);
    // The filters go before the handler the renderer calls.
    ~RendererRun() { Release(); }

    HRESULT Load(LPCWSTR path) { return SourceRun::Load(reinterpret_cast<const char16_t*>(path)); }
    HRESULT Run();
    // Waits for the end of stream of the run that the latest Run or Seek
    // started, then, in a graph, for the graph's event: EC_COMPLETE,
    // EC_ERRORABORT or EC_USERABORT; 0 when nothing ended in time. A run that
    // fails sends both EC_COMPLETE (from the renderer) and EC_ERRORABORT, so
    // the graph's events alone could end the wait for the next run early.
    LONG WaitForEnd(DWORD milliseconds);
    HRESULT Seek(REFERENCE_TIME start);

    // What the latest streaming run delivered.
    const test::SinkRecord& Delivered() const { return m_delivery.Record(); }

  private:
    Delivery m_delivery;
    int m_endsBeforeRun = 0;
};

// Stores the two registry settings the filter reads: frames per sample
// (LoadByRingTone) and whether the power monitor runs (MonitorPowerStatus).
void StoreFilterSettings(DWORD loadByRingTone, DWORD monitorPowerStatus);

}  // namespace tavik::reliability
