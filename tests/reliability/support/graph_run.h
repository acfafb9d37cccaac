// The source filter connected to the host's renderer, in the host's graph or
// directly (see SourceRun). The renderer's handler keeps the bytes of the
// latest streaming run and counts the ends of stream.
#pragma once

#include <streams.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "renderer.h"
#include "source_run.h"

namespace tavik::reliability {

class Delivery : public render::SampleHandler {
  public:
    HRESULT OnSample(const BYTE* data, LONG length) override;
    void OnNewSegment(REFERENCE_TIME start) override;
    void OnFlush() override;
    void OnEndOfStream() override;
    std::string FailureText() const override { return {}; }
    bool OutputFailed() const override { return false; }

    // Bytes delivered by the latest streaming run.
    std::vector<BYTE> Bytes() const;
    unsigned EndsOfStream() const;
    // Waits until `count` ends of stream have arrived; false when the time ran out.
    bool WaitForEndsOfStream(unsigned count, DWORD milliseconds) const;

  private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<BYTE> m_bytes;
    unsigned m_ends = 0;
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

    const Delivery& Delivered() const { return m_delivery; }

  private:
    Delivery m_delivery;
    unsigned m_endsBeforeRun = 0;
};

// Stores the two registry settings the filter reads: frames per sample
// (LoadByRingTone) and whether the power monitor runs (MonitorPowerStatus).
void StoreFilterSettings(DWORD loadByRingTone, DWORD monitorPowerStatus);

}  // namespace tavik::reliability
