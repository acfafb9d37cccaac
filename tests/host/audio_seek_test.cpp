// A seek through the graph while the audio renderer plays: the server's
// buffer is flushed and what is heard after the seek is exactly what a run
// started there (as `tavik play --start` starts) decodes; nothing of the old
// position follows it. The filter is linked in; the sound server is a
// private PulseAudio daemon whose null sink's monitor is recorded.
#include <gtest/gtest.h>

#include <evcode.h>

#include <filesystem>

#include "audio_renderer.h"
#include "decoding_sink.h"
#include "filter_graph.h"
#include "fixture_files.h"
#include "pins.h"
#include "pulse_output.h"
#include "pulse_server.h"
#include "reference_tools.h"
#include "source_run.h"
#include "wide_text.h"

namespace tavik::test {
namespace {

const CLSID kRendererClsid = {
    0x1F2E3D4C, 0x5B6A, 0x4798, {0x86, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0, 0x0F}};
const REFERENCE_TIME kSeekTo = 15000000;  // 1.5 s

// The filter loaded with `file`, its pin connected to `renderer` in `graph`.
ComPtr<IBaseFilter> Connect(graph::FilterGraph* graph, render::CRenderer* renderer,
                            const std::string& file) {
    SourceFilter filter;
    EXPECT_EQ(filter.Created(), S_OK);
    EXPECT_EQ(filter.Load(cli::Utf8ToUtf16(file)), S_OK);
    const ComPtr<IBaseFilter> source = ComPtr<IBaseFilter>::Share(filter.Base());
    std::vector<ComPtr<IPin>> pins;
    EXPECT_EQ(graph::PinsOf(source.Get(), PINDIR_OUTPUT, &pins), S_OK);
    EXPECT_EQ(graph->AddFilter(source.Get(), W("Source")), S_OK);
    EXPECT_EQ(graph->AddFilter(renderer, W("Renderer")), S_OK);
    if (!pins.empty()) {
        EXPECT_EQ(graph->ConnectDirect(pins.front().Get(), renderer->InputPin(), nullptr), S_OK);
    }
    return source;
}

LONG RunToEnd(graph::FilterGraph* graph) {
    EXPECT_EQ(graph->Run(), S_OK);
    LONG code = 0;
    EXPECT_EQ(graph->WaitForCompletion(30000, &code), S_OK);
    graph->Stop();
    return code;
}

// What the decoding renderer makes of the file from `start` on, as a run
// seeked there before it starts.
std::vector<int16_t> DecodedFrom(const std::string& file, REFERENCE_TIME start) {
    std::vector<int16_t> pcm;
    render::DecodingSink sink(
        nullptr, nullptr, [&](const int16_t* samples, size_t frames, int, int channels) {
            pcm.insert(pcm.end(), samples, samples + frames * static_cast<size_t>(channels));
            return true;
        });
    HRESULT hr = S_OK;
    render::CRenderer* renderer =
        render::CRenderer::Create(W("Decoder"), kRendererClsid, &sink, &hr);
    {
        ComPtr<graph::FilterGraph> graph = graph::FilterGraph::Create();
        const ComPtr<IBaseFilter> source = Connect(graph.Get(), renderer, file);
        LONGLONG position = start;
        EXPECT_EQ(graph->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                      AM_SEEKING_NoPositioning),
                  S_OK);
        EXPECT_EQ(RunToEnd(graph.Get()), EC_COMPLETE);
    }
    renderer->Release();
    return pcm;
}

TEST(AudioSeek, HearsWhatARunStartedThereDecodes) {
    const std::string file = HostFixture("tone-44k-stereo-128k.mp3");
    const Pcm whole = DecodeFileWithMpg123(file);
    const std::vector<int16_t> afterSeek = DecodedFrom(file, kSeekTo);
    ASSERT_FALSE(afterSeek.empty());
    const std::string folder = NewTempFolder("audio-seek-test");
    std::string why;
    auto server = PulseServer::Start(folder, whole.sampleRate, whole.channels, &why);
    if (!server) {
        std::filesystem::remove_all(folder);
        if (!PulseServer::Installed()) GTEST_SKIP() << why;
        FAIL() << why;
    }
    setenv("PULSE_SERVER", server->Address().c_str(), 1);
    std::vector<int16_t> heard;
    {
        MonitorRecorder recorder(*server);
        ASSERT_EQ(recorder.Started(), "");
        render::AudioSink sink(std::make_unique<render::PulseOutput>(), nullptr, nullptr);
        ASSERT_TRUE(sink.Connect()) << sink.ConnectFailure();
        HRESULT hr = S_OK;
        render::CAudioRenderer* renderer =
            render::CAudioRenderer::Create(W("Audio"), kRendererClsid, &sink, &hr);
        ASSERT_NE(renderer, nullptr);
        {
            ComPtr<graph::FilterGraph> graph = graph::FilterGraph::Create();
            const ComPtr<IBaseFilter> source = Connect(graph.Get(), renderer, file);
            ASSERT_EQ(graph->Run(), S_OK);
            LONG code = 0;
            // Half a second in, well before the place sought.
            EXPECT_EQ(graph->WaitForCompletion(500, &code), E_ABORT);
            LONGLONG position = kSeekTo;
            ASSERT_EQ(graph->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning),
                      S_OK);
            ASSERT_EQ(graph->WaitForCompletion(30000, &code), S_OK);
            EXPECT_EQ(code, EC_COMPLETE);
            // The position goes on from the place sought.
            LONGLONG current = 0;
            EXPECT_EQ(graph->GetCurrentPosition(&current), S_OK);
            EXPECT_GT(current, kSeekTo);
            graph->Stop();
        }
        renderer->Release();
        heard = recorder.Stop(whole.sampleRate / 3);
    }
    unsetenv("PULSE_SERVER");
    server.reset();
    std::filesystem::remove_all(folder);

    const Match before = FindRun(heard, whole.samples);
    ASSERT_GE(before.offset, 0) << "nothing was heard";
    EXPECT_LT(before.agreeing, whole.samples.size());
    const size_t end = static_cast<size_t>(before.offset) + before.agreeing;
    const Match after = FindRun(heard, afterSeek, static_cast<int64_t>(end));
    ASSERT_GE(after.offset, 0) << "nothing was heard after the seek";
    EXPECT_GE(static_cast<size_t>(after.offset), end);
    EXPECT_EQ(after.agreeing, afterSeek.size());
    const size_t tail = static_cast<size_t>(after.offset) + afterSeek.size();
    EXPECT_EQ(SilenceFrom(heard, tail), heard.size() - std::min(heard.size(), tail));
}

}  // namespace
}  // namespace tavik::test
