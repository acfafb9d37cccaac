// Advise requests at extreme times: one the clock will not reach for ages
// is neither busily polled for nor a reason for Unadvise to wait, and a
// base plus a stream time past the largest time is never reached.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>

#include "audio_renderer.h"
#include "clock_advisor.h"
#include "pulse_output.h"

namespace tavik::render {
namespace {

const REFERENCE_TIME kLargest = std::numeric_limits<REFERENCE_TIME>::max();
const CLSID kClsid = {0x5E6F7081, 0x92A3, 0x4B4C, {0x8D, 0x9E, 0xAF, 0xB0, 0xC1, 0xD2, 0xE3, 0xF4}};

// A clock that runs in real time from 0 and counts how often it is read.
class CountedClock {
  public:
    REFERENCE_TIME Read() {
        ++m_reads;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now() - m_began)
                   .count() /
               100;
    }
    int Reads() const { return m_reads; }

  private:
    const std::chrono::steady_clock::time_point m_began = std::chrono::steady_clock::now();
    std::atomic<int> m_reads{0};
};

class Event {
  public:
    Event() : m_handle(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(m_handle); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HEVENT Handle() const { return reinterpret_cast<HEVENT>(m_handle); }
    bool Fired(DWORD milliseconds) const {
        return WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0;
    }

  private:
    const HANDLE m_handle;
};

// Unadvise's result. One that hangs ends the test's process: the call could
// not be left behind.
HRESULT UnadviseWithin(std::function<HRESULT()> unadvise) {
    auto result = std::async(std::launch::async, std::move(unadvise));
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fputs("Unadvise did not return within 10 s\n", stderr);
        std::abort();
    }
    return result.get();
}

TEST(ClockAdvisor, WaitsCalmlyForAFarTimeAndLetsItGo) {
    const struct {
        const char* what;
        REFERENCE_TIME time;
    } cases[] = {
        {"the largest time", kLargest},
        {"the largest but one", kLargest - 1},
        {"1e17 (317 years)", 100000000000000000},
        {"a year", 315360000000000},
        {"a minute", 600000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountedClock clock;
        ClockAdvisor advisor([&clock] { return clock.Read(); });
        Event event;
        DWORD_PTR cookie = 0;
        ASSERT_EQ(advisor.AdviseTime(c.time, event.Handle(), &cookie), S_OK);
        EXPECT_FALSE(event.Fired(500));
        // A clock that cannot reach the time within a second is looked at
        // about once a second; a busy thread reads it millions of times.
        EXPECT_LE(clock.Reads(), 10);
        EXPECT_EQ(UnadviseWithin([&] { return advisor.Unadvise(cookie); }), S_OK);
    }
}

TEST(ClockAdvisor, FiresANearTimeOnceTheClockReachesIt) {
    CountedClock clock;
    ClockAdvisor advisor([&clock] { return clock.Read(); });
    Event near;
    Event far;
    DWORD_PTR nearCookie = 0;
    DWORD_PTR farCookie = 0;
    ASSERT_EQ(advisor.AdviseTime(kLargest, far.Handle(), &farCookie), S_OK);
    ASSERT_EQ(advisor.AdviseTime(200000, near.Handle(), &nearCookie), S_OK);  // 20 ms
    EXPECT_TRUE(near.Fired(10000));
    EXPECT_GE(clock.Read(), 200000);
    EXPECT_EQ(advisor.Unadvise(nearCookie), S_FALSE);
    EXPECT_FALSE(far.Fired(0));
    EXPECT_EQ(advisor.Unadvise(farCookie), S_OK);
}

// The renderer's clock has heard nothing here: it stands at 0.
TEST(AudioRendererClock, ABaseAndStreamTimePastTheLargestTimeIsNeverReached) {
    AudioSink sink(std::make_unique<PulseOutput>(), nullptr, nullptr);
    HRESULT hr = S_OK;
    CAudioRenderer* renderer = CAudioRenderer::Create(W("Audio"), kClsid, &sink, &hr);
    ASSERT_NE(renderer, nullptr);
    const struct {
        const char* what;
        REFERENCE_TIME base;
        REFERENCE_TIME stream;
        HRESULT expected;
    } cases[] = {
        {"the largest base, one on", kLargest, 1, S_OK},
        {"one, the largest on", 1, kLargest, S_OK},
        {"two halves past the largest", kLargest / 2 + 1, kLargest / 2 + 1, S_OK},
        {"both the largest", kLargest, kLargest, S_OK},
        {"the largest exactly", kLargest - 5, 5, S_OK},
        {"a negative base", -1, 0, E_INVALIDARG},
        {"a negative stream time", 0, std::numeric_limits<REFERENCE_TIME>::min(), E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Event event;
        DWORD_PTR cookie = 0;
        ASSERT_EQ(renderer->AdviseTime(c.base, c.stream, event.Handle(), &cookie), c.expected);
        if (c.expected != S_OK) continue;
        // A sum that wrapped round to a negative time would fire at once.
        EXPECT_FALSE(event.Fired(200));
        EXPECT_EQ(UnadviseWithin([&] { return renderer->Unadvise(cookie); }), S_OK);
    }
    renderer->Release();
}

}  // namespace
}  // namespace tavik::render
