// The audio renderer in a graph of our own, against a private PulseAudio
// daemon: it is the graph's clock, its advises fire as the audio is heard,
// its time stands still while paused and moves on when running, and its
// position at the end is the audio's length.
#include <gtest/gtest.h>

#include <evcode.h>

#include <filesystem>

#include "audio_renderer.h"
#include "filter_graph.h"
#include "fixture_files.h"
#include "pulse_server.h"
#include "reference_tools.h"
#include "test_source.h"

namespace tavik::test {
namespace {

const CLSID kAudioClsid = {
    0x7C1D2E3F, 0x4051, 0x4263, {0x84, 0x95, 0xA6, 0xB7, 0xC8, 0xD9, 0xEA, 0xFB}};

// The fixture's audio bytes, a few frames to a sample.
std::vector<std::vector<uint8_t>> Samples(const std::string& fixture) {
    const std::vector<uint8_t> audio = AudioBytes(ReadBytes(fixture));
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t at = 0; at < audio.size(); at += 960) {
        blocks.emplace_back(
            audio.begin() + static_cast<std::ptrdiff_t>(at),
            audio.begin() + static_cast<std::ptrdiff_t>(std::min(audio.size(), at + 960)));
    }
    return blocks;
}

REFERENCE_TIME ClockTime(IReferenceClock* clock) {
    REFERENCE_TIME time = -1;
    EXPECT_EQ(clock->GetTime(&time), S_OK);
    return time;
}

TEST(AudioRenderer, IsTheGraphsClockAndStandsStillWhilePaused) {
    const std::string fixture = HostFixture("tone-48k-mono-64k.mp3");
    const Pcm decoded = DecodeFileWithMpg123(fixture);
    const std::string folder = NewTempFolder("audio-renderer-test");
    std::string why;
    auto server = PulseServer::Start(folder, decoded.sampleRate, decoded.channels, &why);
    if (!server) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << why;
    }
    setenv("PULSE_SERVER", server->Address().c_str(), 1);
    {
        render::AudioSink sink(nullptr, nullptr);
        ASSERT_TRUE(sink.Connect()) << sink.ConnectFailure();
        HRESULT hr = S_OK;
        render::CAudioRenderer* renderer =
            render::CAudioRenderer::Create(W("Audio"), kAudioClsid, &sink, &hr);
        ASSERT_NE(renderer, nullptr);
        CTestSource* source = CTestSource::Create(Samples(fixture), S_FALSE);
        {
            ComPtr<graph::FilterGraph> graph = graph::FilterGraph::Create();
            graph->AddFilter(source, W("Source"));
            graph->AddFilter(renderer, W("Audio"));
            ASSERT_EQ(graph->ConnectDirect(source->OutputPin(), renderer->InputPin(), nullptr),
                      S_OK);
            ASSERT_EQ(graph->Pause(), S_OK);
            // The renderer's clock, given to every filter.
            ComPtr<IReferenceClock> clock = graph->SyncSource();
            ASSERT_TRUE(clock);
            EXPECT_EQ(clock.Get(), static_cast<IReferenceClock*>(renderer));
            IReferenceClock* sourceClock = nullptr;
            ASSERT_EQ(source->GetSyncSource(&sourceClock), S_OK);
            EXPECT_EQ(sourceClock, clock.Get());
            if (sourceClock != nullptr) sourceClock->Release();

            ASSERT_EQ(graph->Run(), S_OK);
            // An advise fires once the audio heard reaches its time, and only once.
            HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            ASSERT_NE(event, nullptr);
            const REFERENCE_TIME base = ClockTime(clock.Get());
            DWORD_PTR cookie = 0;
            ASSERT_EQ(clock->AdviseTime(base, 3000000, reinterpret_cast<HEVENT>(event), &cookie),
                      S_OK);
            EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
            EXPECT_GE(ClockTime(clock.Get()), base + 3000000);
            EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);
            // One taken back never fires.
            ASSERT_EQ(clock->AdviseTime(base, 600000000, reinterpret_cast<HEVENT>(event), &cookie),
                      S_OK);
            EXPECT_EQ(clock->Unadvise(cookie), S_OK);
            CloseHandle(event);
            LONG code = 0;
            EXPECT_EQ(graph->WaitForCompletion(200, &code), E_ABORT);
            ASSERT_EQ(graph->Pause(), S_OK);
            const REFERENCE_TIME paused = ClockTime(clock.Get());
            EXPECT_GT(paused, 0);
            EXPECT_EQ(graph->WaitForCompletion(300, &code), E_ABORT);
            EXPECT_EQ(ClockTime(clock.Get()), paused);
            ASSERT_EQ(graph->Run(), S_OK);
            ASSERT_EQ(graph->WaitForCompletion(30000, &code), S_OK);
            EXPECT_EQ(code, EC_COMPLETE);
            EXPECT_GT(ClockTime(clock.Get()), paused);
            // Drained: everything has been heard.
            IMediaSeeking* seeking = nullptr;
            ASSERT_EQ(
                renderer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)),
                S_OK);
            LONGLONG position = 0;
            EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
            seeking->Release();
            const double length = static_cast<double>(decoded.samples.size()) /
                                  (decoded.channels * decoded.sampleRate);
            EXPECT_NEAR(static_cast<double>(position) / 1e7, length, 0.05);
            graph->Stop();
        }
        source->Release();
        renderer->Release();
    }
    unsetenv("PULSE_SERVER");
    server.reset();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavik::test
