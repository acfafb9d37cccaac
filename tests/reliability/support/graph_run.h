// The source filter, linked in and made as the class factory makes it, loaded
// from a file and connected to the host's renderer: either in the host's
// filter graph as a player builds it (GraphRun), or with nothing around the
// two filters but the calls a graph would make (DirectRun), so that every
// allocation of a run is the filter's or its base classes'. The renderer's
// handler keeps the bytes of the latest streaming run and counts the ends of
// stream. Every step reports its result and tolerates the failure of any earlier one.
#pragma once

#include <streams.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "com_ptr.h"
#include "filter_graph.h"
#include "mp3_source.h"
#include "renderer.h"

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

class GraphRun {
  public:
    // The graph and the renderer are made first, so that a test can make
    // every later allocation fail; then the filter.
    GraphRun();
    ~GraphRun();
    GraphRun(const GraphRun&) = delete;
    GraphRun& operator=(const GraphRun&) = delete;

    // The filter's creation status; null filter when it failed.
    HRESULT Create();
    HRESULT Load(LPCWSTR path);
    // Adds both filters to the graph and connects the source's pin to the renderer.
    HRESULT Connect();
    HRESULT Run();
    HRESULT Stop() { return m_graph->Stop(); }
    // Waits for the end of stream of the run that the latest Run or Seek
    // started, then for the graph's event: EC_COMPLETE, EC_ERRORABORT or
    // EC_USERABORT; 0 when nothing ended in time. A run that fails sends both
    // EC_COMPLETE (from the renderer) and EC_ERRORABORT, so the graph's events
    // alone could end the wait for the next run early.
    LONG WaitForEnd(DWORD milliseconds);
    // SetPositions through the graph, with a current position only.
    HRESULT Seek(REFERENCE_TIME start);
    // Releases the filter and the renderer: the graph's references and ours.
    void Release();

    CMP3Source* Filter() const { return m_filter; }
    const Delivery& Delivered() const { return m_delivery; }

  private:
    ComPtr<graph::FilterGraph> m_graph;
    Delivery m_delivery;
    ComPtr<IBaseFilter> m_renderer;
    render::CRenderer* m_pRenderer = nullptr;
    ComPtr<IBaseFilter> m_source;
    CMP3Source* m_filter = nullptr;
    bool m_inGraph = false;
    unsigned m_endsBeforeRun = 0;
};

// Makes the filter as the class factory does; null filter when that failed.
HRESULT CreateSourceFilter(CMP3Source** filter, ComPtr<IBaseFilter>* base);
// IFileSourceFilter::Load; E_UNEXPECTED without a filter.
HRESULT LoadSourceFilter(IBaseFilter* source, LPCWSTR path);

class DirectRun {
  public:
    // The renderer is made first, so that a test can make every later
    // allocation fail; then the filter.
    DirectRun();
    ~DirectRun();
    DirectRun(const DirectRun&) = delete;
    DirectRun& operator=(const DirectRun&) = delete;

    HRESULT Create() { return CreateSourceFilter(&m_filter, &m_source); }
    HRESULT Load(LPCWSTR path) { return LoadSourceFilter(m_source.Get(), path); }
    // Connects the source's pin straight to the renderer's.
    HRESULT Connect();
    // Pauses, then runs, the renderer before the source, as a graph does;
    // the first failure, after which both are stopped.
    HRESULT Run();
    // Stops the source, then the renderer.
    void Stop();
    // Stops, disconnects and releases both filters.
    void Release();

    CMP3Source* Filter() const { return m_filter; }
    const Delivery& Delivered() const { return m_delivery; }

  private:
    Delivery m_delivery;
    ComPtr<IBaseFilter> m_renderer;
    render::CRenderer* m_pRenderer = nullptr;
    ComPtr<IBaseFilter> m_source;
    CMP3Source* m_filter = nullptr;
    bool m_connected = false;
};

// Stores the two registry settings the filter reads: frames per sample
// (LoadByRingTone) and whether the power monitor runs (MonitorPowerStatus).
void StoreFilterSettings(DWORD loadByRingTone, DWORD monitorPowerStatus);

}  // namespace tavik::reliability
