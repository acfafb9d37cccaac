// The audio renderer in a graph of our own, against a private PulseAudio
// daemon: it is the graph's clock, its advises fire as the audio is heard,
// its time stands still while paused and moves on when running, and its
// position at the end is the audio's length, across a change of format too.
#include <gtest/gtest.h>

#include <evcode.h>

#include <chrono>
#include <filesystem>

#include "audio_renderer.h"
#include "filter_graph.h"
#include "fixture_files.h"
#include "pulse_output.h"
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

double Seconds(const Pcm& pcm) {
    return static_cast<double>(pcm.samples.size()) / (pcm.channels * pcm.sampleRate);
}

// The audio renderer after a test source, playing into a private daemon
// whose sink takes the given format.
class AudioRendererGraph : public ::testing::Test {
  protected:
    // Without the pulseaudio package the test is skipped; a daemon that
    // does not start fails it.
    void StartServer(const Pcm& format, SinkKind kind = SinkKind::Recorded) {
        m_folder = NewTempFolder("audio-renderer-test");
        std::string why;
        m_server = PulseServer::Start(m_folder, format.sampleRate, format.channels, &why, kind);
        if (!m_server && !PulseServer::Installed()) GTEST_SKIP() << why;
        ASSERT_TRUE(m_server) << why;
        setenv("PULSE_SERVER", m_server->Address().c_str(), 1);
    }

    void Build(std::vector<std::vector<uint8_t>> blocks) {
        m_sink = std::make_unique<render::AudioSink>(std::make_unique<render::PulseOutput>(),
                                                     nullptr, nullptr);
        ASSERT_TRUE(m_sink->Connect()) << m_sink->ConnectFailure();
        HRESULT hr = S_OK;
        m_renderer = render::CAudioRenderer::Create(W("Audio"), kAudioClsid, m_sink.get(), &hr);
        ASSERT_NE(m_renderer, nullptr);
        m_source = CTestSource::Create(std::move(blocks), S_FALSE);
        m_graph = graph::FilterGraph::Create();
        m_graph->AddFilter(m_source, W("Source"));
        m_graph->AddFilter(m_renderer, W("Audio"));
        ASSERT_EQ(m_graph->ConnectDirect(m_source->OutputPin(), m_renderer->InputPin(), nullptr),
                  S_OK);
    }

    // The renderer's position, in seconds.
    double Position() { return static_cast<double>(PositionTime()) / 1e7; }

    // The same in 100-ns units: what stands still compares exactly as an
    // integer, where x87 keeps one of two equal quotients wider than the other.
    LONGLONG PositionTime() {
        IMediaSeeking* seeking = nullptr;
        EXPECT_EQ(m_renderer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)),
                  S_OK);
        LONGLONG position = 0;
        if (seeking != nullptr) {
            EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
            seeking->Release();
        }
        return position;
    }

    void TearDown() override {
        if (m_graph) m_graph->Stop();
        m_graph.Reset();
        if (m_source != nullptr) m_source->Release();
        if (m_renderer != nullptr) m_renderer->Release();
        m_sink.reset();
        unsetenv("PULSE_SERVER");
        m_server.reset();
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    }

    std::string m_folder;
    std::unique_ptr<PulseServer> m_server;
    std::unique_ptr<render::AudioSink> m_sink;
    render::CAudioRenderer* m_renderer = nullptr;
    CTestSource* m_source = nullptr;
    ComPtr<graph::FilterGraph> m_graph;
};

TEST_F(AudioRendererGraph, IsTheGraphsClockAndStandsStillWhilePaused) {
    const std::string fixture = HostFixture("tone-48k-mono-64k.mp3");
    const Pcm decoded = DecodeFileWithMpg123(fixture);
    StartServer(decoded);
    if (IsSkipped() || HasFatalFailure()) return;
    Build(Samples(fixture));
    ASSERT_EQ(m_graph->Pause(), S_OK);
    // The renderer's clock, given to every filter.
    ComPtr<IReferenceClock> clock = m_graph->SyncSource();
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock.Get(), static_cast<IReferenceClock*>(m_renderer));
    IReferenceClock* sourceClock = nullptr;
    ASSERT_EQ(m_source->GetSyncSource(&sourceClock), S_OK);
    EXPECT_EQ(sourceClock, clock.Get());
    if (sourceClock != nullptr) sourceClock->Release();

    ASSERT_EQ(m_graph->Run(), S_OK);
    // An advise fires once the audio heard reaches its time, and only once.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const REFERENCE_TIME base = ClockTime(clock.Get());
    DWORD_PTR cookie = 0;
    ASSERT_EQ(clock->AdviseTime(base, 3000000, reinterpret_cast<HEVENT>(event), &cookie), S_OK);
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    EXPECT_GE(ClockTime(clock.Get()), base + 3000000);
    EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);
    // One taken back never fires.
    ASSERT_EQ(clock->AdviseTime(base, 600000000, reinterpret_cast<HEVENT>(event), &cookie), S_OK);
    EXPECT_EQ(clock->Unadvise(cookie), S_OK);
    CloseHandle(event);
    LONG code = 0;
    EXPECT_EQ(m_graph->WaitForCompletion(200, &code), E_ABORT);
    ASSERT_EQ(m_graph->Pause(), S_OK);
    const REFERENCE_TIME paused = ClockTime(clock.Get());
    EXPECT_GT(paused, 0);
    EXPECT_EQ(m_graph->WaitForCompletion(300, &code), E_ABORT);
    EXPECT_EQ(ClockTime(clock.Get()), paused);
    ASSERT_EQ(m_graph->Run(), S_OK);
    ASSERT_EQ(m_graph->WaitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_GT(ClockTime(clock.Get()), paused);
    // Drained: everything has been heard.
    EXPECT_NEAR(Position(), Seconds(decoded), 0.05);
}

// On a sink with a desktop's large latency: from the moment Pause returns
// until Run, the clock and the position stand still; then they go on at the
// audio's pace, from where they stood.
TEST_F(AudioRendererGraph, StandsStillFromPauseToRunOnASinkWithALargeLatency) {
    const std::string fixture = HostFixture("tone-44k-stereo-128k.mp3");
    const Pcm decoded = DecodeFileWithMpg123(fixture);
    StartServer(decoded, SinkKind::Desktop);
    if (IsSkipped() || HasFatalFailure()) return;
    // The file three times over: long enough to pause and go on.
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < 3; ++i) {
        for (std::vector<uint8_t>& block : Samples(fixture)) blocks.push_back(std::move(block));
    }
    Build(std::move(blocks));
    ASSERT_EQ(m_graph->Run(), S_OK);
    ComPtr<IReferenceClock> clock = m_graph->SyncSource();
    ASSERT_TRUE(clock);
    LONG code = 0;
    // A new null sink renders a block of silence first: the audio is heard
    // later (and the clock moves) by up to its latency.
    for (int look = 0; look < 100 && ClockTime(clock.Get()) < 5000000; ++look) {
        ASSERT_EQ(m_graph->WaitForCompletion(100, &code), E_ABORT);
    }
    ASSERT_EQ(m_graph->Pause(), S_OK);
    const REFERENCE_TIME paused = ClockTime(clock.Get());
    const LONGLONG position = PositionTime();
    ASSERT_GE(paused, 5000000);
    for (int look = 0; look < 11; ++look) {
        EXPECT_EQ(m_graph->WaitForCompletion(100, &code), E_ABORT);
        ASSERT_EQ(ClockTime(clock.Get()), paused) << "at " << look * 100 << " ms";
        ASSERT_EQ(PositionTime(), position) << "at " << look * 100 << " ms";
    }
    ASSERT_EQ(m_graph->Run(), S_OK);
    // What follows is heard once through the sink's latency: then the clock
    // goes on from where it stood, without a jump.
    REFERENCE_TIME moved = paused;
    for (int look = 0; look < 250 && moved == paused; ++look) {
        ASSERT_EQ(m_graph->WaitForCompletion(20, &code), E_ABORT);
        moved = ClockTime(clock.Get());
    }
    EXPECT_GT(moved, paused);
    EXPECT_LT(moved - paused, 3000000);
    // And at the audio's pace, never faster than real time (the lower bound
    // is generous: on a loaded machine the server's buffer may run dry).
    const auto from = std::chrono::steady_clock::now();
    EXPECT_EQ(m_graph->WaitForCompletion(1500, &code), E_ABORT);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    const REFERENCE_TIME now = ClockTime(clock.Get());
    const double ran = static_cast<double>(now - moved) / 1e7;
    EXPECT_GT(ran, wall * 0.25);
    EXPECT_LT(ran, wall + 0.3);
    // The position moves with the clock.
    EXPECT_NEAR(static_cast<double>(PositionTime() - position) / 1e7,
                static_cast<double>(now - paused) / 1e7, 0.05);
}

// Two files one after the other, the second at another rate and channel
// count: the first is heard whole, the second converted to the stream's
// format at its own speed, and the clock counts on across the change.
TEST_F(AudioRendererGraph, FollowsAFormatChange) {
    const std::string first = HostFixture("tone-48k-mono-64k.mp3");
    const std::string second = HostFixture("tone-44k-stereo-128k.mp3");
    const Pcm firstDecoded = DecodeFileWithMpg123(first);
    const Pcm secondDecoded = DecodeFileWithMpg123(second);
    StartServer(firstDecoded);
    if (IsSkipped() || HasFatalFailure()) return;
    MonitorRecorder recorder(*m_server);
    ASSERT_EQ(recorder.Started(), "");
    std::vector<std::vector<uint8_t>> blocks = Samples(first);
    for (std::vector<uint8_t>& block : Samples(second)) blocks.push_back(std::move(block));
    Build(std::move(blocks));
    ASSERT_EQ(m_graph->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(m_graph->WaitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    const double heardSeconds = Position();
    const std::vector<int16_t> heard = recorder.Stop(firstDecoded.sampleRate / 2);

    const Match played = FindRun(heard, firstDecoded.samples);
    ASSERT_GE(played.offset, 0) << "nothing was heard";
    EXPECT_EQ(played.agreeing, firstDecoded.samples.size());
    // The second: as long as its decode, give or take the decoder's delay.
    const size_t firstEnd = static_cast<size_t>(played.offset) + played.agreeing;
    size_t begins = firstEnd + SilenceFrom(heard, firstEnd);
    size_t ends = heard.size();
    while (ends > begins && heard[ends - 1] == 0) --ends;
    ASSERT_LT(begins, ends) << "the second format was not heard";
    EXPECT_NEAR(static_cast<double>(ends - begins) / firstDecoded.sampleRate,
                Seconds(secondDecoded), 0.1);
    EXPECT_NEAR(heardSeconds, Seconds(firstDecoded) + Seconds(secondDecoded), 0.1);
}

}  // namespace
}  // namespace tavik::test
