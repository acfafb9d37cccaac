// The streaming thread against the graph's threads: seeks from several
// threads at once, power transitions while the graph runs and stops, and a
// stop while a delivery is blocked downstream. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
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
    ASSERT_EQ(graph.LoadResult(), S_OK);
    ASSERT_EQ(graph.Connect(), S_OK);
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
    ASSERT_EQ(graph.LoadResult(), S_OK);
    ASSERT_EQ(graph.Connect(), S_OK);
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
    ASSERT_EQ(graph.LoadResult(), S_OK);
    ASSERT_EQ(graph.Connect(), S_OK);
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
    ASSERT_EQ(graph.LoadResult(), S_OK);
    ASSERT_EQ(graph.Connect(), S_OK);
    graph.Sink().HoldReceive(true);
    ASSERT_EQ(graph.Graph().Run(), S_OK);
    ASSERT_TRUE(graph.Sink().WaitForHeldReceive(kPatience));
    // The graph stops the sink first, which lets the delivery return.
    EXPECT_EQ(graph.Graph().Stop(), S_OK);
    EXPECT_FALSE(graph.Source().Pin()->ThreadExists());
    EXPECT_TRUE(graph.Sink().Samples().empty());
}

}  // namespace
}  // namespace tavik::test
