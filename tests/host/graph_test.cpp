// The filter graph runtime and the frame sink with a small source of our
// own: state changes in DirectShow's order, completion, aborts, and what the
// sink counts and writes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "filter_graph.h"
#include "fixture_files.h"
#include "frame_sink.h"
#include "renderer.h"
#include "test_source.h"

namespace tavik::test {
namespace {

const CLSID kSinkClsid = {
    0x0A1B2C3D, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};

// Samples of five real frames each: the 48 kHz single-channel fixture has
// frames of exactly 192 bytes.
std::vector<std::vector<uint8_t>> FiveFrameSamples(size_t samples) {
    const std::vector<uint8_t> file = ReadBytes(HostFixture("tone-48k-mono-64k.mp3"));
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t i = 0; i < samples; ++i) {
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(i * 5 * 192);
        blocks.emplace_back(begin, begin + 5 * 192);
    }
    return blocks;
}

// Where a sink may hold the stream, as a renderer does while it waits for
// its device to take more.
enum class Hold { Nowhere, InASample, InTheEnd };

// The frame sink, a way to wait until it has seen end of stream, and a hold.
class WatchedSink : public render::FrameSink {
  public:
    using FrameSink::FrameSink;
    HRESULT OnSample(const BYTE* data, LONG length) override {
        const HRESULT hr = FrameSink::OnSample(data, length);
        HoldIf(Hold::InASample);
        return hr;
    }
    void OnEndOfStream() override {
        FrameSink::OnEndOfStream();
        std::lock_guard<std::mutex> hold(m_lock);
        m_ended = true;
        m_changed.notify_all();
    }
    HRESULT WaitUntilRendered() override {
        HoldIf(Hold::InTheEnd);
        return S_OK;
    }
    bool WaitForEnd() {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(30), [this] { return m_ended; });
    }

    void HoldAt(Hold where) { m_holdAt = where; }
    bool WaitUntilHolding() {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(30), [this] { return m_holding; });
    }
    void LetGo() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_letGo = true;
        m_changed.notify_all();
    }

  private:
    void HoldIf(Hold where) {
        if (m_holdAt != where) return;
        std::unique_lock<std::mutex> hold(m_lock);
        m_holding = true;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_letGo; });
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ended = false;
    Hold m_holdAt = Hold::Nowhere;  // set before the stream starts
    bool m_holding = false;
    bool m_letGo = false;
};

class GraphTest : public ::testing::Test {
  protected:
    void Build(std::vector<std::vector<uint8_t>> blocks, HRESULT endResult,
               std::unique_ptr<render::OutputFile> out = nullptr) {
        m_sink = std::make_unique<WatchedSink>(std::move(out));
        m_source = CTestSource::Create(std::move(blocks), endResult);
        HRESULT hr = S_OK;
        m_renderer = render::CRenderer::Create(W("Sink"), kSinkClsid, m_sink.get(), &hr);
        ASSERT_NE(m_renderer, nullptr);
        m_graph = graph::FilterGraph::Create();
        // Added upstream first, so that the order of state changes is the graph's own doing.
        ASSERT_EQ(m_graph->AddFilter(m_source, W("Source")), S_OK);
        ASSERT_EQ(m_graph->AddFilter(m_renderer, W("Sink")), S_OK);
        ASSERT_EQ(m_graph->ConnectDirect(m_source->OutputPin(), m_renderer->InputPin(), nullptr),
                  S_OK);
    }

    void TearDown() override {
        m_graph.Reset();
        if (m_renderer != nullptr) m_renderer->Release();
        if (m_source != nullptr) m_source->Release();
    }

    std::vector<LONG> EventCodes() const {
        std::vector<LONG> codes;
        for (const graph::GraphEvent& event : m_graph->Events()) codes.push_back(event.code);
        return codes;
    }

    std::unique_ptr<WatchedSink> m_sink;
    CTestSource* m_source = nullptr;
    render::CRenderer* m_renderer = nullptr;
    ComPtr<graph::FilterGraph> m_graph;
};

TEST_F(GraphTest, RunsToCompletionAndCountsEveryFrame) {
    Build(FiveFrameSamples(3), S_FALSE);
    ASSERT_EQ(m_graph->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(m_graph->WaitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    ASSERT_EQ(m_graph->Stop(), S_OK);

    const render::DeliveryCounts counts = m_sink->Counts();
    EXPECT_EQ(counts.samples, 3u);
    EXPECT_EQ(counts.bytes, 3u * 5 * 192);
    EXPECT_EQ(counts.frames, 15u);
    EXPECT_EQ(counts.minFramesPerSample, 5);
    EXPECT_EQ(counts.maxFramesPerSample, 5);
    EXPECT_EQ(counts.unframedBytes, 0u);
    EXPECT_EQ(counts.endsOfStream, 1u);
    // 15 frames of 1152 samples at 48 kHz.
    EXPECT_DOUBLE_EQ(counts.secondsSinceSegment, 15 * 0.024);
    EXPECT_EQ(EventCodes(), std::vector<LONG>{EC_COMPLETE});
}

TEST_F(GraphTest, ChangesStateFromTheRendererUpstream) {
    Build(FiveFrameSamples(1), S_FALSE);
    ASSERT_EQ(m_graph->Run(), S_OK);
    ASSERT_EQ(m_graph->Stop(), S_OK);
    // Pause, Run, Stop: each reached the source after the renderer.
    EXPECT_EQ(m_source->PeerStatesSeen(),
              (std::vector<FILTER_STATE>{State_Paused, State_Running, State_Stopped}));
    std::vector<ComPtr<IBaseFilter>> ordered;
    ASSERT_EQ(m_graph->FiltersDownstreamFirst(&ordered), S_OK);
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0].Get(), static_cast<IBaseFilter*>(m_renderer));
}

TEST_F(GraphTest, ASourceFailureAbortsWithItsCode) {
    Build(FiveFrameSamples(2), E_FAIL);
    ASSERT_EQ(m_graph->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(m_graph->WaitForCompletion(30000, &code), S_OK);
    ASSERT_EQ(m_graph->Stop(), S_OK);
    // The source ends the stream first, then aborts: both are recorded.
    bool aborted = false;
    for (const graph::GraphEvent& event : m_graph->Events()) {
        if (event.code == EC_ERRORABORT) {
            aborted = true;
            EXPECT_EQ(static_cast<HRESULT>(event.param1), E_FAIL);
        }
    }
    EXPECT_TRUE(aborted);
    EXPECT_EQ(m_sink->Counts().samples, 2u);
}

TEST_F(GraphTest, AnEndWhilePausedIsReportedAtRun) {
    Build(FiveFrameSamples(2), S_FALSE);
    ASSERT_EQ(m_graph->Pause(), S_OK);
    ASSERT_TRUE(m_sink->WaitForEnd());
    EXPECT_TRUE(EventCodes().empty());
    ASSERT_EQ(m_graph->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(m_graph->WaitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(EventCodes(), std::vector<LONG>{EC_COMPLETE});
}

// A renderer that waits for its device holds its stream meanwhile, for as
// long as the rest of the file takes to play: Run must not wait for it, nor
// report the end before it has been rendered.
class HeldStream : public GraphTest, public ::testing::WithParamInterface<Hold> {};

TEST_P(HeldStream, RunReturnsAndCompletesOnceRendered) {
    Build(FiveFrameSamples(2), S_FALSE);
    m_sink->HoldAt(GetParam());
    ASSERT_EQ(m_graph->Pause(), S_OK);
    ASSERT_TRUE(m_sink->WaitUntilHolding());
    auto running = std::async(std::launch::async, [this] { return m_graph->Run(); });
    EXPECT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "Run waits for the stream the renderer holds";
    EXPECT_TRUE(EventCodes().empty());
    m_sink->LetGo();
    EXPECT_EQ(running.get(), S_OK);
    LONG code = 0;
    ASSERT_EQ(m_graph->WaitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(EventCodes(), std::vector<LONG>{EC_COMPLETE});
    ASSERT_EQ(m_graph->Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Graph, HeldStream, ::testing::Values(Hold::InASample, Hold::InTheEnd),
                         [](const auto& info) {
                             return info.param == Hold::InASample ? "InASample" : "InTheEnd";
                         });

TEST_F(GraphTest, AbortEndsTheWaitAndAStoppedGraphHasNothingToWaitFor) {
    Build(FiveFrameSamples(1), S_FALSE);
    LONG code = 0;
    EXPECT_EQ(m_graph->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
    ASSERT_EQ(m_graph->Pause(), S_OK);
    m_graph->Abort();
    ASSERT_EQ(m_graph->WaitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_USERABORT);
}

TEST_F(GraphTest, WritesTheDeliveredBytesOnlyWhenFinished) {
    const std::string folder = NewTempFolder("graph-test");
    const std::string path = folder + "/out.mp3";
    std::string error;
    auto out = render::OutputFile::Create(path, &error);
    ASSERT_TRUE(out) << error;
    const auto blocks = FiveFrameSamples(4);
    Build(blocks, S_FALSE, std::move(out));
    ASSERT_EQ(m_graph->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(m_graph->WaitForCompletion(30000, &code), S_OK);
    ASSERT_EQ(m_graph->Stop(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(m_sink->Finish());
    std::vector<uint8_t> expected;
    for (const auto& block : blocks) expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(ReadBytes(path), expected);
    std::filesystem::remove_all(folder);
}

TEST_F(GraphTest, RefusesChangesWhileRunningAndStrangers) {
    Build(FiveFrameSamples(1), S_FALSE);
    CTestSource* stranger = CTestSource::Create(FiveFrameSamples(1), S_FALSE);
    EXPECT_EQ(m_graph->ConnectDirect(stranger->OutputPin(), m_renderer->InputPin(), nullptr),
              VFW_E_NOT_IN_GRAPH);
    EXPECT_EQ(m_graph->AddFilter(stranger, W("Source")), VFW_S_DUPLICATE_NAME);
    ComPtr<IBaseFilter> found;
    EXPECT_EQ(m_graph->FindFilterByName(W("Source 1"), found.Put()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(stranger));
    ASSERT_EQ(m_graph->Pause(), S_OK);
    EXPECT_EQ(m_graph->ConnectDirect(stranger->OutputPin(), m_renderer->InputPin(), nullptr),
              VFW_E_NOT_STOPPED);
    ASSERT_EQ(m_graph->Stop(), S_OK);
    EXPECT_EQ(m_graph->RemoveFilter(stranger), S_OK);
    stranger->Release();
}

// A filter that cannot list its pins leaves the graph's order unknown: it
// must not look like a renderer, nor be left out of a stop, nor lose its
// connections by a removal that cannot see them.
TEST_F(GraphTest, AFilterThatCannotListItsPinsFailsTheChangesThatNeedThem) {
    Build(FiveFrameSamples(3), S_FALSE);
    ASSERT_EQ(m_graph->Pause(), S_OK);
    m_source->FailPinListing(E_OUTOFMEMORY);
    EXPECT_EQ(m_graph->Run(), E_OUTOFMEMORY);
    FILTER_STATE state = State_Running;
    EXPECT_EQ(m_source->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(m_renderer->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(m_graph->Pause(), E_OUTOFMEMORY);
    LONGLONG duration = 0;
    EXPECT_EQ(m_graph->GetDuration(&duration), E_OUTOFMEMORY);
    EXPECT_EQ(m_graph->RemoveFilter(m_source), E_OUTOFMEMORY);
    ComPtr<IPin> peer;
    EXPECT_EQ(m_source->OutputPin()->ConnectedTo(peer.Put()), S_OK);

    m_source->FailPinListing(S_OK);
    ASSERT_EQ(m_graph->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(m_graph->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_TRUE(m_sink->WaitForEnd());
    ASSERT_EQ(m_graph->Stop(), S_OK);
}

TEST_F(GraphTest, SeekingNeedsAnOutputPinThatSeeks) {
    Build(FiveFrameSamples(1), S_FALSE);
    LONGLONG duration = 0;
    EXPECT_EQ(m_graph->GetDuration(&duration), E_NOINTERFACE);
}

}  // namespace
}  // namespace tavik::test
