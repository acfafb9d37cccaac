// The streaming thread against the graph's threads: seeks from several
// threads at once, power transitions while the graph runs and stops, and a
// stop while a delivery is blocked downstream. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "pal/power_manager.h"
#include "source_harness.h"

namespace tavik::test {
namespace {

constexpr LONGLONG kUnitsPerMs = 10000;
constexpr DWORD kFrameMs = 24;
const size_t kFrame48k = FrameLength(Cbr48k());

Bytes NumberedFrames(size_t count) {
    Bytes bytes;
    for (size_t i = 0; i < count; ++i) {
        const Bytes frame = Frame(Cbr48k(), static_cast<std::uint8_t>(i % 251));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

Bytes From(const Bytes& file, size_t frame) {
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(frame * kFrame48k), file.end());
}

HRESULT SeekTo(IMediaSeeking* pSeeking, LONGLONG current) {
    return pSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, NULL,
                                  AM_SEEKING_NoPositioning);
}

class ConcurrencyTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearSettings(); }
};

TEST_F(ConcurrencyTest, SeekStormWhileStreamingLeavesTheLastSeekInCharge) {
    const Bytes file = NumberedFrames(2000);
    SourceGraph graph(file);
    ASSERT_TRUE(graph.Connected());
    LogCapture quiet;
    ASSERT_EQ(graph.Graph().Run(), S_OK);
    const ComPtr<IMediaSeeking> seeking = graph.Source().Seeking();

    std::vector<std::thread> seekers;
    for (int t = 0; t < 3; ++t) {
        seekers.emplace_back([&seeking, t] {
            for (int i = 0; i < 30; ++i) {
                const LONGLONG ms = (t * 7919 + i * 1543) % 50000;
                EXPECT_EQ(SeekTo(seeking.Get(), ms * kUnitsPerMs), S_OK);
            }
        });
    }
    for (std::thread& seeker : seekers) seeker.join();

    // One more seek with the sink held, so that only its run is recorded.
    graph.Sink().HoldReceive(true);
    const LONGLONG last = 30000 * kUnitsPerMs;
    EXPECT_EQ(SeekTo(seeking.Get(), last), S_OK);
    ASSERT_TRUE(graph.Sink().WaitForHeldReceive(kPatience));
    graph.Sink().ClearRecords();
    graph.Sink().HoldReceive(false);
    ASSERT_TRUE(graph.Sink().WaitForEndsOfStream(1, kPatience));
    EXPECT_EQ(graph.Sink().Bytes(), From(file, 30000 / kFrameMs));
    ASSERT_EQ(graph.Graph().Stop(), S_OK);
    for (const graph::GraphEvent& event : graph.Graph().Events()) {
        EXPECT_NE(event.code, EC_ERRORABORT);
    }
}

// A player's position slider and its stop button on two threads: seeks that
// meet the stop's end of the streaming thread find it going or gone.
TEST_F(ConcurrencyTest, SeeksWhileTheGraphStopsAndRunsLeaveTheFilterPlayable) {
    const Bytes file = NumberedFrames(400);
    SourceGraph graph(file);
    ASSERT_TRUE(graph.Connected());
    LogCapture quiet;
    const ComPtr<IMediaSeeking> seeking = graph.Source().Seeking();
    std::atomic<bool> done{false};
    std::thread seeker([&seeking, &done] {
        for (unsigned i = 0; !done.load(); i = (i + 1543) % 9000) {
            SeekTo(seeking.Get(), i * kUnitsPerMs);
        }
    });
    for (int cycle = 0; cycle < 40; ++cycle) {
        ASSERT_EQ(graph.Graph().Run(), S_OK);
        std::this_thread::yield();
        ASSERT_EQ(graph.Graph().Stop(), S_OK);
    }
    done = true;
    seeker.join();
    EXPECT_FALSE(graph.Source().Pin()->ThreadExists());

    ASSERT_EQ(SeekTo(seeking.Get(), 0), S_OK);
    graph.Sink().ClearRecords();
    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);
    EXPECT_EQ(graph.Sink().Bytes(), file);
}

TEST_F(ConcurrencyTest, PowerTransitionsWhileRunningAndStoppingLeaveTheFilterPlayable) {
    const Bytes file = NumberedFrames(400);
    SourceGraph graph(file);
    ASSERT_TRUE(graph.Connected());
    LogCapture quiet;
    std::atomic<bool> done{false};
    std::thread power([&done] {
        for (int i = 0; i < 400 && !done.load(); ++i) {
            if (i % 2 == 0) {
                pal::power::Suspend();
            } else {
                pal::power::On();
            }
            std::this_thread::yield();
        }
    });
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_EQ(graph.Graph().Run(), S_OK);
        std::this_thread::yield();
        ASSERT_EQ(graph.Graph().Stop(), S_OK);
    }
    done = true;
    power.join();

    // With the monitor running, power comes back; then the file plays whole.
    ASSERT_EQ(graph.Graph().Run(), S_OK);
    ASSERT_TRUE(pal::power::WaitForRegistrations(1, kPatience));
    pal::power::On();
    ASSERT_TRUE(pal::power::WaitUntilRead(kPatience));
    CMP3Reader* pReader = graph.Source().Filter()->m_pReader;
    for (int i = 0; i < 1000 && pReader->m_bPowerOn.load() == 0; ++i) Sleep(1);
    ASSERT_EQ(pReader->m_bPowerOn.load(), 1);
    ASSERT_EQ(graph.Graph().Stop(), S_OK);
    graph.Sink().ClearRecords();
    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);
    EXPECT_EQ(graph.Sink().Bytes(), file);
}

TEST_F(ConcurrencyTest, StopWhileADeliveryIsBlockedEndsTheStreamingThread) {
    SourceGraph graph(NumberedFrames(400));
    ASSERT_TRUE(graph.RunHeld());
    // The graph stops the sink first, which lets the delivery return.
    EXPECT_EQ(graph.Graph().Stop(), S_OK);
    EXPECT_FALSE(graph.Source().Pin()->ThreadExists());
    EXPECT_TRUE(graph.Sink().Samples().empty());
}

// Two graphs play to the junk behind their last frame while a third filter
// keeps loading a file whose third header is damaged: three filters format
// messages with values at once, and each line is its own filter's, whole.
TEST_F(ConcurrencyTest, MessagesOfFiltersStreamingAndLoadingAtOnceNeverMix) {
    struct Player {
        size_t frames;
        std::string endLine;    // where the junk's header was read
        std::string frameLine;  // which frame was not valid
    };
    std::vector<Player> players;
    for (size_t frames : {100u, 150u}) {
        char endLine[80];
        std::snprintf(endLine, sizeof(endLine), "Not a valid MP3 frame header, nCurPos 0x%X",
                      static_cast<unsigned>(frames * kFrame48k + 4));
        players.push_back(
            {frames, endLine, "Not valid frame, m_nCurSamplePos " + std::to_string(frames)});
    }
    // Two frames, then a frame sync with the reserved bitrate index: the
    // load's averaging reads that header, refuses it, and logs where.
    Bytes damaged = NumberedFrames(2);
    const Bytes reserved = {0xFF, 0xE3, 0xF0, 0x00};
    damaged.insert(damaged.end(), reserved.begin(), reserved.end());
    const Bytes padding = Junk(196);
    damaged.insert(damaged.end(), padding.begin(), padding.end());
    const ScratchFile damagedFile(damaged);
    char loadLine[80];
    std::snprintf(loadLine, sizeof(loadLine), "Not a valid MP3 frame header, nCurPos 0x%X",
                  static_cast<unsigned>(2 * kFrame48k + 4));
    constexpr int kRounds = 20;

    LogCapture log;
    std::atomic<int> playing{static_cast<int>(players.size())};
    std::vector<std::thread> threads;
    for (const Player& player : players) {
        threads.emplace_back([&player, &playing] {
            Bytes file = NumberedFrames(player.frames);
            const Bytes junk = Junk(64);
            file.insert(file.end(), junk.begin(), junk.end());
            SourceGraph graph(file);
            ASSERT_TRUE(graph.Connected());
            for (int round = 0; round < kRounds; ++round) {
                EXPECT_EQ(graph.PlayToEnd(), EC_COMPLETE);
                ASSERT_EQ(graph.Graph().Stop(), S_OK);
            }
            --playing;
        });
    }
    int loads = 0;
    while (playing.load() > 0 || loads < kRounds) {
        SourceFilter loader;
        EXPECT_EQ(loader.Load(damagedFile.WidePath()), S_OK);
        ++loads;
    }
    for (std::thread& thread : threads) thread.join();

    const std::vector<std::string> lines = log.Lines();
    const auto count = [&lines](const std::string& line) {
        return std::count(lines.begin(), lines.end(), line);
    };
    std::vector<std::string> expected = {loadLine};
    for (const Player& player : players) {
        // Load's averaging of the frames meets the junk once as well.
        EXPECT_EQ(count(player.endLine), kRounds + 1) << player.frames << " frames";
        EXPECT_EQ(count(player.frameLine), kRounds) << player.frames << " frames";
        expected.push_back(player.endLine);
        expected.push_back(player.frameLine);
    }
    EXPECT_EQ(count(loadLine), loads);
    for (const std::string& line : lines) {
        if (line.rfind("Not a valid MP3 frame header, ", 0) == 0 ||
            line.rfind("Not valid frame, ", 0) == 0) {
            EXPECT_NE(std::find(expected.begin(), expected.end(), line), expected.end()) << line;
        }
    }
}

// A player asking for the name while another thread loads sees no name or
// the whole one, never one still being copied.
TEST_F(ConcurrencyTest, GetCurFileDuringLoadSeesNoNameOrTheWholeOne) {
    const HRESULT kCannotOpen = static_cast<HRESULT>(0xC00D11D2);
    LogCapture quiet;
    for (char16_t round = 0; round < 8; ++round) {
        // A name of no file, long enough for its copy to take a while, and
        // other in each round, so that memory of the last one cannot pass for
        // it; the load fails to open it and keeps the name.
        const std::u16string path = u"/no/such/folder/" + std::u16string(1 << 16, u'a' + round);
        SourceFilter source;
        const ComPtr<IFileSourceFilter> fileSource = source.FileSource();
        std::atomic<bool> asking{false};
        std::atomic<bool> loaded{false};
        std::atomic<int> wrongNames{0};
        std::thread asker([&] {
            bool last = false;
            do {
                // Read before asking: the last answer comes after the load.
                last = loaded.load();
                LPOLESTR name = NULL;
                EXPECT_EQ(fileSource->GetCurFile(&name, NULL), S_OK);
                asking = true;
                if (name != NULL) {
                    if (std::u16string_view(reinterpret_cast<const char16_t*>(name)) != path) {
                        ++wrongNames;
                    }
                    CoTaskMemFree(name);
                } else if (last) {
                    ++wrongNames;
                }
            } while (!last);
        });
        while (!asking) std::this_thread::yield();
        EXPECT_EQ(source.Load(path), kCannotOpen);
        loaded = true;
        asker.join();
        EXPECT_EQ(wrongNames.load(), 0) << "round " << int{round};
    }
}

}  // namespace
}  // namespace tavik::test
