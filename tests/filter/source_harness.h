// The filter under test, made as the class factory makes it, and a graph
// that connects its pin to the test sink: each test states its file, loads
// it and drives the filter through its real interfaces.
#pragma once

#include <streams.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_pin.h"
#include "com_ptr.h"
#include "filter_graph.h"
#include "mp3_source.h"
#include "mpeg_builder.h"
#include "tag_builder.h"
#include "test_sink.h"

namespace tavik::test {

// Long enough never to run out in a passing test; a fault fails instead of hanging.
constexpr DWORD kPatience = 10000;

class SourceFilter {
  public:
    SourceFilter();

    HRESULT Load(const std::u16string& path);
    CMP3Source* Filter() const { return m_pFilter; }
    IBaseFilter* Base() const { return m_base.Get(); }
    // Null until a Load has made the pin.
    CAudioPin* Pin() const;
    ComPtr<IFileSourceFilter> FileSource() const;
    ComPtr<IAMMediaContent> MediaContent() const;
    ComPtr<IMediaSeeking> Seeking() const;

  private:
    CMP3Source* m_pFilter;
    ComPtr<IBaseFilter> m_base;
};

// The source and the test sink in one graph, the source loaded from `file`.
class SourceGraph {
  public:
    explicit SourceGraph(const Bytes& file, const SinkOptions& options = {});
    explicit SourceGraph(const std::u16string& path, const SinkOptions& options = {});
    ~SourceGraph();

    HRESULT LoadResult() const { return m_loadResult; }
    HRESULT Connect();
    // Runs the graph until the stream completes or aborts; the event that
    // ended it, or 0 when none came in time.
    LONG PlayToEnd();
    // The codes of the events the graph received, in order.
    std::vector<LONG> EventCodes() const;

    SourceFilter& Source() { return m_source; }
    CTestSink& Sink() { return *m_pSink; }
    graph::FilterGraph& Graph() { return *m_graph.Get(); }

  private:
    void Build(const std::u16string& path, const SinkOptions& options);

    std::unique_ptr<ScratchFile> m_file;
    SourceFilter m_source;
    ComPtr<graph::FilterGraph> m_graph;
    CTestSink* m_pSink = nullptr;
    ComPtr<IBaseFilter> m_sink;
    HRESULT m_loadResult = E_UNEXPECTED;
};

// How many frames of `frameLength` bytes each delivered sample holds.
std::vector<size_t> FramesPerSample(const std::vector<ReceivedSample>& samples, size_t frameLength);

// Registry settings the filter reads, and their removal, keys and all, as if
// never set (on Windows the registry is the test prefix's, not the test's own).
void SetLoadByRingTone(DWORD value);
void SetMonitorPowerStatus(DWORD value);
void ClearSettings();

// The frames of the streams most tests play: MPEG-1 Layer III, 48 kHz,
// 128 kbit/s, unpadded, so every frame is 384 bytes and lasts 24 ms.
FrameSpec Cbr48k();

}  // namespace tavik::test
