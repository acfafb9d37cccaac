// One call of the file library (Lodrel) held open by the library's test hook,
// on a thread of its own, as a reader's read still in progress when a suspend
// comes: the library counts it in progress until it is let go.
#pragma once

#include <future>
#include <thread>

namespace tavik::test {

class HeldFileCall {
  public:
    // Returns once the call is inside the library. One at a time.
    HeldFileCall();
    // Lets the call go, if not yet, and waits for its thread.
    ~HeldFileCall();
    HeldFileCall(const HeldFileCall&) = delete;
    HeldFileCall& operator=(const HeldFileCall&) = delete;

    void Release();

  private:
    static void Hook();

    std::promise<void> m_entered;
    std::promise<void> m_release;
    std::shared_future<void> m_released;
    bool m_releasedOnce = false;
    std::thread m_thread;
};

}  // namespace tavik::test
