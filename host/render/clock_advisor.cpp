/*
 * Keeps pending clock requests in a map and serves them from one thread that sleeps until the
 * earliest could be due. Callers and the thread share the map, the cookie counter and the ending
 * flag under m_lock. The clock function is called with that lock held, so it must not call back
 * into the advisor.
 */
#include "clock_advisor.h"

#include <algorithm>
#include <chrono>

namespace tavik::render {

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
        REFERENCE_TIME earliest = 0;
        for (auto it = m_requests.begin(); it != m_requests.end();) {
            if (it->second.first <= now) {
                // The event is set and the request erased under one lock, so once Unadvise has
                // returned S_OK the event will not be set for that cookie.
                SetEvent(reinterpret_cast<HANDLE>(it->second.second));
                it = m_requests.erase(it);
            } else {
                earliest = earliest == 0 ? it->second.first : std::min(earliest, it->second.first);
                ++it;
            }
        }
        if (m_requests.empty()) continue;
        // The clock runs no faster than real time (it stands still while
        // paused), so it cannot reach the earliest time any sooner than this.
        const auto wait =
            std::chrono::microseconds(std::max<REFERENCE_TIME>(1000, (earliest - now) / 10));
        // With 5,000,000 units to go the wait is 500,000 us. The 1000 us floor stops the loop from
        // spinning when less than 10 units remain on a paused clock.
        m_changed.wait_for(hold, wait);
    }
}

}  // namespace tavik::render
