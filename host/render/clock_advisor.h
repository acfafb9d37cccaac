// The advise requests of a reference clock whose time comes from outside
// (the audio heard): one thread, started by the first request, waits for the
// earliest one and sets its event once the clock has reached its time.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace tavik::render {

class ClockAdvisor {
  public:
    using Clock = std::function<REFERENCE_TIME()>;

    explicit ClockAdvisor(Clock clock) : m_clock(std::move(clock)) {}
    ~ClockAdvisor();
    ClockAdvisor(const ClockAdvisor&) = delete;
    ClockAdvisor& operator=(const ClockAdvisor&) = delete;

    // Sets `event` once the clock reads `time` or later.
    HRESULT AdviseTime(REFERENCE_TIME time, HEVENT event, DWORD_PTR* cookie);
    // S_FALSE when the request had fired already or never was.
    HRESULT Unadvise(DWORD_PTR cookie);

  private:
    void Serve();

    const Clock m_clock;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<DWORD_PTR, std::pair<REFERENCE_TIME, HEVENT>> m_requests;
    DWORD_PTR m_nextCookie = 1;
    bool m_ending = false;
    std::thread m_thread;
};

}  // namespace tavik::render
