// The source filter under test and a renderer, connected as a player connects
// them: in the host's filter graph, or with nothing around the two filters but
// the calls a graph would make, so that every allocation of a run is the
// filter's or its base classes'. Each test's harness brings its renderer.
// Every step reports its result and tolerates the failure of any earlier one.
#pragma once

#include <streams.h>

#include <optional>
#include <string>
#include <vector>

#include "audio_pin.h"
#include "com_ptr.h"
#include "filter_graph.h"
#include "mp3_source.h"

namespace tavik::test {

// The filter, made as the class factory makes it; a null filter when that failed.
class SourceFilter {
  public:
    SourceFilter();

    HRESULT Created() const { return m_created; }
    // IFileSourceFilter::Load; E_UNEXPECTED without a filter.
    HRESULT Load(const std::u16string& path);
    CMP3Source* Filter() const { return m_pFilter; }
    IBaseFilter* Base() const { return m_base.Get(); }
    // Null until a Load has made the pin.
    CAudioPin* Pin() const;
    ComPtr<IFileSourceFilter> FileSource() const;
    ComPtr<IAMMediaContent> MediaContent() const;
    ComPtr<IMediaSeeking> Seeking() const;

  private:
    HRESULT m_created = S_OK;
    CMP3Source* m_pFilter;
    ComPtr<IBaseFilter> m_base;
};

class SourceRun {
  public:
    enum class Wiring { Graph, Direct };

    // The graph, for a graph run, is made here; the renderer next, by the
    // harness, and the filter last, so that a test can make every later
    // allocation fail.
    explicit SourceRun(Wiring wiring);
    ~SourceRun();
    SourceRun(const SourceRun&) = delete;
    SourceRun& operator=(const SourceRun&) = delete;

    // The filter's creation status.
    HRESULT Create();
    HRESULT Load(const std::u16string& path);
    // A graph run: adds both filters to the graph (once), then connects the
    // source's pin to the renderer's. A direct run connects the two pins.
    HRESULT Connect();
    // A graph run: the graph's Run. A direct run pauses, then runs, the
    // renderer before the source, as a graph does; the first failure, after
    // which both are stopped.
    HRESULT Run();
    // A direct run stops the source, then the renderer.
    HRESULT Stop();
    // SetPositions through the graph, with a current position only.
    HRESULT Seek(REFERENCE_TIME start);
    // Releases the filter and the renderer: the graph's references and ours.
    void Release();

    // Null until Create, or when it failed.
    CMP3Source* Filter() const { return m_source ? m_source->Filter() : nullptr; }
    SourceFilter& Source() { return *m_source; }
    graph::FilterGraph& Graph() { return *m_graph.Get(); }
    // The codes of the events the graph received, in order.
    std::vector<LONG> EventCodes() const;

  protected:
    // The renderer, with a reference for the run, and its input pin.
    void SetRenderer(IBaseFilter* renderer, IPin* input);
    // Adds both filters to the graph, as a harness that loads in the graph does.
    HRESULT Join();

  private:
    const Wiring m_wiring;
    ComPtr<graph::FilterGraph> m_graph;
    ComPtr<IBaseFilter> m_renderer;
    IPin* m_pInput = nullptr;
    std::optional<SourceFilter> m_source;
    bool m_inGraph = false;
    bool m_connected = false;
};

}  // namespace tavik::test
