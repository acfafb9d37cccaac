/*
 * Takes a running stream through a suspend and a resume and checks what the filter reads, delivers
 * and logs. Start must come first: it leaves the first sample held in the sink and sets up the
 * probe and the log that the later checks use. The caller sends the suspend before
 * ExpectFileAccessRefused and the resume before ExpectFileAccessRestored, which plays the ended
 * stream again from the start.
 */
#include "system_power_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pal/power_manager.h"

namespace tavik::test {
namespace {

using Lines = std::vector<std::string>;

// Frames whose bodies differ, so that a replay from the wrong place shows.
Bytes NumberedFrames(size_t count) {
    Bytes bytes;
    for (size_t i = 0; i < count; ++i) {
        // The cast wraps after 256 frames, so a longer file would repeat its numbers.
        const Bytes frame = Frame(Cbr48k(), static_cast<std::uint8_t>(i));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

}  // namespace

// The graph is built from m_file, so m_file must stay declared before m_graph.
StreamingThroughSuspend::StreamingThroughSuspend() : m_file(NumberedFrames(40)), m_graph(m_file) {}

void StreamingThroughSuspend::Start() {
    ASSERT_TRUE(m_graph.Connected());
    m_probe.emplace(Reader());
    m_graph.Sink().HoldReceive(true);
    ASSERT_EQ(m_graph.Graph().Run(), S_OK);
    ASSERT_TRUE(pal::power::WaitForRegistrations(1, kPatience));
    ASSERT_TRUE(m_graph.Sink().WaitForHeldReceive(kPatience));
    // Capture begins only here, so lines logged while loading and starting don't enter the exact
    // list compared later.
    m_log.emplace();
}

// The monitor may still be acting on the message it took.
bool StreamingThroughSuspend::WaitForPowerFlag(LONG value) {
    for (DWORD waited = 0; Reader().m_bPowerOn.load() != value; ++waited) {
        if (waited == kPatience) return false;
        Sleep(1);
    }
    return true;
}

void StreamingThroughSuspend::ExpectFileAccessRefused() {
    ASSERT_TRUE(WaitForPowerFlag(0));
    // The count restarts while the sink still holds the stream, so it covers just what happens
    // after power went off.
    m_probe->ResetCalls();
    m_graph.Sink().HoldReceive(false);
    ASSERT_TRUE(m_graph.Sink().WaitForEndsOfStream(1, kPatience));
    EXPECT_EQ(m_probe->Calls(), 0u);
    // Only the held sample arrives: 5 of the 40 frames, 5 * 384 = 1920 bytes.
    EXPECT_EQ(FramesPerSample(m_graph.Sink().Samples(), FrameLength(Cbr48k())),
              (std::vector<size_t>{5}));
    EXPECT_EQ(m_log->Lines(),
              (Lines{"POWER_STATE_SUSPEND: 0", "Power OffQ!", "Read frame header error",
                     "Not valid frame, m_nCurSamplePos 5"}));
    EXPECT_EQ(TellUnderThePinsLock(), kReaderPowerOff);
}

// The stream has ended: with the pin's lock the reader is the test's to ask.
LONG StreamingThroughSuspend::TellUnderThePinsLock() {
    CAutoLock hold(&m_graph.Source().Pin()->m_csPinLock);
    return Reader().TellFile();
}

void StreamingThroughSuspend::ExpectFileAccessRestored() {
    ASSERT_TRUE(WaitForPowerFlag(1));
    EXPECT_GE(TellUnderThePinsLock(), 0);
    // Without this, the bytes compared below would begin with the five frames delivered before the
    // seek.
    m_graph.Sink().ClearRecords();
    LONGLONG start = 0;
    ASSERT_EQ(m_graph.Source().Seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning,
                                                       nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_TRUE(m_graph.Sink().WaitForEndsOfStream(1, kPatience));
    EXPECT_GT(m_probe->Calls(), 0u);
    EXPECT_EQ(m_graph.Sink().Bytes(), m_file);
    EXPECT_EQ(m_graph.Graph().Stop(), S_OK);
}

}  // namespace tavik::test
