#include "clock_advisor.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace tavik::render {
namespace {

// The longest the thread sleeps between two readings of the clock. A time
// far away is looked at again now and then instead of being waited for in
// one sleep, whose length in nanoseconds would overflow.
const REFERENCE_TIME kLongestWait = 10000000;  // 1 s in 100-ns units

}  // namespace

ClockAdvisor::~ClockAdvisor() {
    {
        // Setting the flag under the lock keeps Serve from missing it between its check and its
        // wait. The lock is released before the join, since Serve needs it to finish.
        std::lock_guard<std::mutex> hold(m_lock);
        m_ending = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

HRESULT ClockAdvisor::AdviseTime(REFERENCE_TIME time, HEVENT event, DWORD_PTR* cookie) {
    if (cookie == nullptr) return E_POINTER;
    if (event == 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_thread.joinable()) m_thread = std::thread([this] { Serve(); });
    *cookie = m_nextCookie++;
    m_requests[*cookie] = {time, event};
    // The new request may be due before the one being waited for, so the thread has to work out
    // its wait again.
    m_changed.notify_all();
    return S_OK;
}

HRESULT ClockAdvisor::Unadvise(DWORD_PTR cookie) {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests.erase(cookie) > 0 ? S_OK : S_FALSE;
}

void ClockAdvisor::Serve() {
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_ending) {
        if (m_requests.empty()) {
            m_changed.wait(hold);
            continue;
        }
        const REFERENCE_TIME now = m_clock();
        REFERENCE_TIME earliest = std::numeric_limits<REFERENCE_TIME>::max();
        for (auto it = m_requests.begin(); it != m_requests.end();) {
            if (it->second.first <= now) {
                SetEvent(reinterpret_cast<HANDLE>(it->second.second));
                it = m_requests.erase(it);
            } else {
                earliest = std::min(earliest, it->second.first);
                ++it;
            }
        }
        if (m_requests.empty()) continue;
        // The clock runs no faster than real time (it stands still while
        // paused), so it cannot reach the earliest time any sooner than this.
        // The clock's time is never negative, so `earliest - now` cannot overflow.
        const REFERENCE_TIME ahead = std::clamp<REFERENCE_TIME>(
            earliest - std::max<REFERENCE_TIME>(0, now), 10000, kLongestWait);
        m_changed.wait_for(hold, std::chrono::microseconds(ahead / 10));
    }
}

}  // namespace tavik::render
