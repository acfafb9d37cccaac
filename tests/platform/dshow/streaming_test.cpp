// The streaming thread of CSourceStream: its commands, what each FillBuffer
// result leads to, and the state changes of CBaseFilter around it.
#include <gtest/gtest.h>
#include <streams.h>

#include <ostream>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "graph_fixture.h"

namespace tavik::test {
namespace {

using Timeline = std::vector<std::string>;
using StreamingTest = SourceSinkTest;

// Follows one thread through its life. Reaching the end of the stream does not end the thread;
// stopping the graph does, and the create and destroy counts show that it happens once.
TEST_F(StreamingTest, PauseStartsTheThreadAndStopEndsIt) {
    ASSERT_EQ(Connect(), S_OK);
    // Set before the pause, because the pause starts the thread that reads it.
    Stream()->SetEnd(2, S_FALSE);
    ASSERT_EQ(PauseGraph(), S_OK);
    EXPECT_TRUE(Stream()->ThreadExists());
    ASSERT_TRUE(Sink()->WaitFor("eos"));
    EXPECT_EQ(Stream()->ThreadCreates(), 1);
    EXPECT_NE(Stream()->StreamingThreadId(), GetCurrentThreadId());
    // The stream has ended; the thread waits for its next command.
    EXPECT_TRUE(Stream()->ThreadExists());
    EXPECT_EQ(Stream()->ThreadDestroys(), 0);

    StopGraph();
    EXPECT_FALSE(Stream()->ThreadExists());
    EXPECT_EQ(Stream()->ThreadDestroys(), 1);
    EXPECT_EQ(Sink()->Timeline(), (Timeline{"segment 0", "sample 0", "sample 1", "eos"}));
}

// Pauses the source alone: with no connection there is nothing to stream to, yet the pause itself
// still succeeds.
TEST_F(StreamingTest, AnUnconnectedPinStartsNoThread) {
    ASSERT_EQ(m_source->Pause(), S_OK);
    EXPECT_FALSE(Stream()->ThreadExists());
    EXPECT_EQ(Stream()->ThreadCreates(), 0);
}

TEST_F(StreamingTest, EverySampleIsDeliveredAsFilled) {
    ASSERT_EQ(Connect(), S_OK);
    Stream()->SetEnd(3, S_FALSE);
    ASSERT_EQ(RunGraph(), S_OK);
    ASSERT_TRUE(Sink()->WaitFor("eos"));
    const auto samples = Sink()->Samples();
    // Stops the test if samples are missing; the loop would otherwise pass on an empty list
    // without checking anything.
    ASSERT_EQ(samples.size(), 3u);
    for (const auto& s : samples) {
        EXPECT_EQ(s.actualLength, 4);
        // The base sets no flags and no times of its own.
        EXPECT_FALSE(s.discontinuity);
        EXPECT_FALSE(s.syncPoint);
        EXPECT_FALSE(s.hasTime);
    }
}

// One way for FillBuffer to end the stream: samples 0 to end - 1 are delivered, and the next fill
// answers endResult. With end at 0 the sink gets its segment and then the end of stream.
struct FillOutcome {
    const char* name;
    int end;
    HRESULT endResult;
    Timeline timeline;
    std::vector<LONG> events;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const FillOutcome& c, std::ostream* os) {
    *os << c.name;
}

class FillOutcomeTest : public SourceSinkTest, public ::testing::WithParamInterface<FillOutcome> {};

// Waits for the events before stopping, so that the stop doesn't cut them off. The count is
// compared again afterwards, which catches an event too many.
TEST_P(FillOutcomeTest, EndsTheStreamAsTheResultSays) {
    const FillOutcome& o = GetParam();
    ASSERT_EQ(Connect(), S_OK);
    Stream()->SetEnd(o.end, o.endResult);
    ASSERT_EQ(RunGraph(), S_OK);
    ASSERT_TRUE(m_graph.WaitForEvents(o.events.size()));
    StopGraph();

    EXPECT_EQ(Sink()->Timeline(), o.timeline);
    const auto events = m_graph.Events();
    // Must stop the test on a mismatch, since the loop indexes both lists by the same i and the
    // checks after it read events[0].
    ASSERT_EQ(events.size(), o.events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].code, o.events[i]) << "event " << i;
    }
    // The renderer's completion names the renderer; an abort carries the
    // failure code.
    EXPECT_EQ(events[0].param1, S_OK);
    // The cast to IBaseFilter comes first because a base class pointer can have another address
    // than the object; reinterpreting the sink pointer directly could give a number that never
    // matches.
    EXPECT_EQ(events[0].param2,
              reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_sink.get())));
    if (events.size() > 1) {
        EXPECT_EQ(events[1].param1, o.endResult);
        EXPECT_EQ(events[1].param2, 0);
    }
}

// A failure still sends the end of stream downstream, so the renderer completes first and the
// abort follows. In the "Failure" case, samples 0 and 1 and then "eos" arrive, and the events are
// EC_COMPLETE and then EC_ERRORABORT with E_FAIL.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FillOutcomeTest,
    ::testing::Values(
        FillOutcome{"EndOfStream",
                    3,
                    S_FALSE,
                    {"segment 0", "sample 0", "sample 1", "sample 2", "eos"},
                    {EC_COMPLETE}},
        FillOutcome{"EndOfStreamAtOnce", 0, S_FALSE, {"segment 0", "eos"}, {EC_COMPLETE}},
        FillOutcome{"Failure",
                    2,
                    E_FAIL,
                    {"segment 0", "sample 0", "sample 1", "eos"},
                    {EC_COMPLETE, EC_ERRORABORT}},
        FillOutcome{
            "FailureAtOnce", 0, E_OUTOFMEMORY, {"segment 0", "eos"}, {EC_COMPLETE, EC_ERRORABORT}}),
    [](const ::testing::TestParamInfo<FillOutcome>& info) { return info.param.name; });

TEST_F(StreamingTest, ARefusedDeliveryEndsTheRunWithoutEndOfStream) {
    ASSERT_EQ(Connect(), S_OK);
    // Refuses the second sample. The refusal counts as a receive but leaves no entry in the
    // timeline, so the entry after "sample 0" is already the segment of the next run.
    Sink()->RejectSample(1, S_FALSE);
    Stream()->SetEnd(3, S_FALSE);
    ASSERT_EQ(PauseGraph(), S_OK);
    ASSERT_TRUE(Sink()->WaitForReceives(2));
    // A run request finds the thread waiting, so it starts a new run from
    // the start position; had the first run gone on, it would only confirm it.
    ASSERT_EQ(Stream()->Run(), S_OK);
    // Receives add up over both runs: two from the first, so the fourth is the second one of the
    // new run.
    ASSERT_TRUE(Sink()->WaitForReceives(4));
    StopGraph();
    const Timeline timeline = Sink()->Timeline();
    // Needed before the slice: begin() + 3 is valid only with three entries or more.
    ASSERT_GE(timeline.size(), 3u);
    EXPECT_EQ(Timeline(timeline.begin(), timeline.begin() + 3),
              (Timeline{"segment 0", "sample 0", "segment 0"}));
    EXPECT_EQ(Stream()->StartPlays(), 2);
    EXPECT_TRUE(m_graph.Events().empty());
}

// The thread is created and then reports a failed start, so the pause has to end it again, which
// is the one destroy counted here. The pause returns the thread's own code, E_ABORT.
TEST_F(StreamingTest, AFailedThreadStartLeavesTheFilterStopped) {
    ASSERT_EQ(Connect(), S_OK);
    Stream()->SetThreadCreateResult(E_ABORT);
    EXPECT_EQ(m_source->Pause(), E_ABORT);
    EXPECT_FALSE(Stream()->ThreadExists());
    EXPECT_EQ(Stream()->ThreadDestroys(), 1);
    // Preset to a state other than the expected one, so GetState has to write it.
    FILTER_STATE state = State_Running;
    ASSERT_EQ(m_source->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    // Nothing of the failed start is left behind.
    Stream()->SetThreadCreateResult(S_OK);
    Stream()->SetEnd(1, S_FALSE);
    ASSERT_EQ(PauseGraph(), S_OK);
    EXPECT_TRUE(Sink()->WaitFor("eos"));
}

TEST_F(StreamingTest, EachPauseFromStoppedStartsAFreshThread) {
    ASSERT_EQ(Connect(), S_OK);
    Stream()->SetEnd(1, S_FALSE);
    for (int cycle = 1; cycle <= 3; ++cycle) {
        ASSERT_EQ(PauseGraph(), S_OK);
        // The count runs over all cycles and each run delivers one sample, so cycle 2 waits for
        // two receives and cycle 3 for three.
        ASSERT_TRUE(Sink()->WaitForReceives(static_cast<size_t>(cycle)));
        StopGraph();
        EXPECT_EQ(Stream()->ThreadCreates(), cycle);
        EXPECT_EQ(Stream()->ThreadDestroys(), cycle);
    }
    EXPECT_EQ(Sink()->Samples().size(), 3u);
}

// No end is set, so each stop meets a thread that is still delivering. Stopping this way must
// raise no event, neither a completion nor an abort.
TEST_F(StreamingTest, StopsInTheMiddleOfAStreamAgainAndAgain) {
    ASSERT_EQ(Connect(), S_OK);
    size_t received = 0;
    for (int cycle = 1; cycle <= 20; ++cycle) {
        ASSERT_EQ(RunGraph(), S_OK);
        ASSERT_TRUE(Sink()->WaitForReceives(received + 10));
        StopGraph();
        EXPECT_FALSE(Stream()->ThreadExists());
        // Read after the stop, when no more samples can come. More than ten may have arrived by
        // then, and a count taken earlier would let the next wait be met by old samples.
        received = Sink()->Samples().size();
    }
    EXPECT_EQ(Stream()->ThreadCreates(), 20);
    EXPECT_EQ(Stream()->ThreadDestroys(), 20);
    EXPECT_TRUE(m_graph.Events().empty());
}

TEST_F(StreamingTest, StopEndsAThreadThatWaitsForABuffer) {
    Sink()->SetRequirements({2, 4, 1, 0});
    Sink()->HoldSamples(true);
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(PauseGraph(), S_OK);
    // Both buffers are held downstream: the thread waits in the allocator.
    ASSERT_TRUE(Sink()->WaitForReceives(2));
    // Stop runs on a second thread so that a hang becomes a failed check after 20 seconds and does
    // not block the whole test run.
    auto stopped = std::async(std::launch::async, [this] { return m_source->Stop(); });
    const bool finished = stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(finished) << "Stop did not end the thread";
    if (!finished) {
        // Free the thread so that the test ends.
        Sink()->BeginFlush();
    }
    // get() waits for Stop to return, and so would the destructor of a future from std::async.
    // That is why the blocked thread has to be freed before this point.
    EXPECT_EQ(stopped.get(), S_OK);
    EXPECT_FALSE(Stream()->ThreadExists());
}

// A call the streaming thread makes downstream that comes back to the filter
// as a stop: a host that stops the graph on the event it gets, or a
// downstream filter that stops it from inside Receive. The stop cannot wait
// for the thread it runs on: it ends the run and lets the thread end.
struct StopOnStreamingThreadCase {
    const char* name;
    HRESULT endResult;   // what FillBuffer answers after samples 0 and 1
    LONG eventCode;      // the event that stops the graph, or 0
    int receivedNumber;  // the sample whose Receive stops it, or -1
    Timeline firstRun;   // what the sink saw of the run that was stopped
};

void PrintTo(const StopOnStreamingThreadCase& c, std::ostream* os) {
    *os << c.name;
}

class StopOnStreamingThreadTest : public SourceSinkTest,
                                  public ::testing::WithParamInterface<StopOnStreamingThreadCase> {
  protected:
    // Waits, as a generous bound, until the thread has ended.
    bool WaitForThreadEnd() {
        for (int i = 0; i < 2000 && Stream()->ThreadDestroys() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Stream()->ThreadDestroys() == 1;
    }
};

TEST_P(StopOnStreamingThreadTest, EndsTheRunAndLetsTheThreadEndWithoutWaitingForItself) {
    const StopOnStreamingThreadCase& c = GetParam();
    ASSERT_EQ(Connect(), S_OK);
    Stream()->SetEnd(2, c.endResult);
    std::atomic<bool> fired{false};
    std::promise<HRESULT> stopped;
    std::atomic<bool> onStreamingThread{false};
    const auto stopOnce = [&] {
        if (fired.exchange(true)) return;
        onStreamingThread = GetCurrentThreadId() == Stream()->StreamingThreadId();
        StopGraph();
        FILTER_STATE state = State_Running;
        m_source->GetState(0, &state);
        stopped.set_value(state == State_Stopped && !Stream()->ThreadExists() ? S_OK : E_FAIL);
    };
    m_graph.OnEvent([&](LONG code) {
        if (code == c.eventCode) stopOnce();
    });
    Sink()->OnReceive([&](int number) {
        if (number == c.receivedNumber) stopOnce();
    });
    ASSERT_EQ(RunGraph(), S_OK);
    std::future<HRESULT> stop = stopped.get_future();
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the stop waits for the thread it runs on";
    EXPECT_EQ(stop.get(), S_OK) << "stopped, with no thread left to call";
    EXPECT_TRUE(onStreamingThread);
    ASSERT_TRUE(WaitForThreadEnd());
    EXPECT_EQ(Sink()->Timeline(), c.firstRun);

    // The next pause waits for that thread's end and starts a fresh one.
    m_graph.OnEvent({});
    Sink()->OnReceive({});
    Sink()->Record().Clear();
    ASSERT_EQ(PauseGraph(), S_OK);
    ASSERT_TRUE(Sink()->WaitFor("eos"));
    EXPECT_EQ(Stream()->ThreadCreates(), 2);
    StopGraph();
    EXPECT_EQ(Stream()->ThreadDestroys(), 2);
    EXPECT_EQ(Sink()->Timeline(), (Timeline{"segment 0", "sample 0", "sample 1", "eos"}));
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, StopOnStreamingThreadTest,
    ::testing::Values(
        StopOnStreamingThreadCase{
            "EndOfStream", S_FALSE, EC_COMPLETE, -1, {"segment 0", "sample 0", "sample 1", "eos"}},
        StopOnStreamingThreadCase{
            "ErrorAbort", E_FAIL, EC_ERRORABORT, -1, {"segment 0", "sample 0", "sample 1", "eos"}},
        StopOnStreamingThreadCase{
            "Delivery", S_FALSE, 0, 1, {"segment 0", "sample 0", "sample 1"}}),
    [](const ::testing::TestParamInfo<StopOnStreamingThreadCase>& info) {
        return info.param.name;
    });

// A seek made on the streaming thread (a host that seeks back on the end
// of the stream) restarts the stream once the call that brought it back
// has returned.
TEST_F(StreamingTest, ASeekOnTheStreamingThreadRestartsTheStream) {
    ASSERT_EQ(Connect(), S_OK);
    Stream()->SetEnd(2, S_FALSE);
    Stream()->SetSeekRestarts(true);
    std::atomic<bool> fired{false};
    m_graph.OnEvent([&](LONG code) {
        if (code != EC_COMPLETE || fired.exchange(true)) return;
        LONGLONG start = 0;
        Seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                AM_SEEKING_NoPositioning);
    });
    ASSERT_EQ(RunGraph(), S_OK);
    ASSERT_TRUE(Sink()->Record().WaitForEndsOfStream(2, 20000));
    EXPECT_EQ(Stream()->ThreadCreates(), 1);
    EXPECT_TRUE(Stream()->ThreadExists());
    m_graph.OnEvent({});
    StopGraph();
    EXPECT_EQ(Sink()->Timeline(),
              (Timeline{"segment 0", "sample 0", "sample 1", "eos", "begin-flush", "end-flush",
                        "segment 0", "sample 0", "sample 1", "eos"}));
}

// Run from Stopped pauses first through the virtual Pause.
struct StateSequence {
    const char* name;
    std::vector<const char*> steps;
    // How often the virtual Pause ran in total, both for Pause steps and for runs that began in
    // the stopped state.
    int pauses;
    FILTER_STATE finalState;
};

void PrintTo(const StateSequence& c, std::ostream* os) {
    *os << c.name;
}

class StateSequenceTest : public SourceSinkTest,
                          public ::testing::WithParamInterface<StateSequence> {};

TEST_P(StateSequenceTest, PausesThroughTheVirtualPause) {
    ASSERT_EQ(Connect(), S_OK);
    // Ends the stream at the first fill, so no samples play a part and the states alone are
    // tested.
    Stream()->SetEnd(0, S_FALSE);
    // Copying each step into a std::string makes the comparisons below compare text; on the char
    // pointers, == would compare addresses.
    for (const std::string step : GetParam().steps) {
        if (step == "Run") {
            ASSERT_EQ(m_source->Run(0), S_OK);
        } else if (step == "Pause") {
            ASSERT_EQ(m_source->Pause(), S_OK);
        } else {
            // Any step other than "Run" and "Pause" lands here, so a misspelt step would stop the
            // filter.
            ASSERT_EQ(m_source->Stop(), S_OK);
        }
    }
    EXPECT_EQ(m_source->Pauses(), GetParam().pauses);
    FILTER_STATE state = State_Stopped;
    ASSERT_EQ(m_source->GetState(0, &state), S_OK);
    EXPECT_EQ(state, GetParam().finalState);
    // The thread exists exactly while the filter is paused or running; going from running back to
    // paused keeps it.
    EXPECT_EQ(Stream()->ThreadExists(), state != State_Stopped);
}

// "RunTwice" counts one pause, since the second run starts from running. "RunStopRun" counts two,
// because the stop makes the next run pause again, and "RunThenPause" counts one from the run and
// one from its own step.
INSTANTIATE_TEST_SUITE_P(
    States, StateSequenceTest,
    ::testing::Values(StateSequence{"RunFromStopped", {"Run"}, 1, State_Running},
                      StateSequence{"PauseThenRun", {"Pause", "Run"}, 1, State_Running},
                      StateSequence{"RunTwice", {"Run", "Run"}, 1, State_Running},
                      StateSequence{"RunStopRun", {"Run", "Stop", "Run"}, 2, State_Running},
                      StateSequence{"RunThenPause", {"Run", "Pause"}, 2, State_Paused},
                      StateSequence{"RunThenStop", {"Run", "Stop"}, 1, State_Stopped}),
    [](const ::testing::TestParamInfo<StateSequence>& info) { return info.param.name; });

}  // namespace
}  // namespace tavik::test
