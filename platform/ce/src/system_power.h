// The system's own power events as the layer's power manager hears them: a
// source (logind on Linux, the suspend/resume broadcasts on Windows) that is
// followed while at least one notification request is active, and the two
// events it reports, which become the same notifications as announced ones.
#pragma once

#include <memory>

#include <windows.h>

namespace pal::power {

// A running source; it stops following the system when it goes.
class SystemPowerSource {
  public:
    virtual ~SystemPowerSource() = default;
};

// Starts following the system; returns once the source listens or has said,
// in one diagnostic line, what it lacks. Null when the environment variable
// TAVIK_POWER_SOURCE is "none": notifications are then announced ones only.
std::unique_ptr<SystemPowerSource> FollowSystemPower();

// How long a suspend waits for the queues it reached to be read: the system
// sleeps once it returns, and logind grants at most 5 s by default.
constexpr DWORD kSuspendReadMoment = 500;

// The system is about to sleep: a suspend transition to every registered
// queue. Returns once each queue that took it has been read (on POSIX: and
// its reader, having acted on it, waits on the queue again), or has lost its
// reader or its registration, or after kSuspendReadMoment.
void SystemSuspending();
// The system is back: a transition into the on state.
void SystemResumed();

// Counts the notification requests and keeps a source while there is one.
// Under a lock of the caller's that the source's own thread never takes.
class SystemPowerFollower {
  public:
    void Requested() {
        if (m_requests++ == 0) m_source = FollowSystemPower();
    }
    void Released() {
        if (--m_requests == 0) m_source.reset();
    }

  private:
    int m_requests = 0;
    std::unique_ptr<SystemPowerSource> m_source;
};

}  // namespace pal::power
