// The system's power events on Linux: systemd-logind's PrepareForSleep signal
// on the system bus, followed by a thread of the layer with sd-event. While
// it follows, the source holds a delay inhibitor for "sleep", so that logind
// waits until file access has stopped before the machine sleeps: it lets go
// once the registrants have acted on the suspend and no call of the file
// library is in progress, at the latest when logind's own delay limit
// (InhibitDelayMaxUSec) runs out, and takes it again after the resume.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <windows.h>

#include "file_access.h"
#include "system_power.h"
#include "unicode_text.h"

namespace pal::power {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
// logind's delay limit for inhibitors when the manager does not say its own
// (logind.conf's InhibitDelayMaxSec default).
constexpr auto kDefaultInhibitDelay = std::chrono::seconds(5);
// How long a request waits for the source to listen: a local bus answers in
// milliseconds; past this the source goes on settling in its own thread.
constexpr auto kSettlePatience = std::chrono::milliseconds(1000);

// The layer's diagnostic line, in the debugger output.
void Say(const std::string& text) {
    const std::u16string line =
        text::DecodeUtf8("tavik_pal: power notifications: " + text + "\n").text;
    OutputDebugStringW(line.c_str());
}

std::string ErrnoText(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

// Errors that say nothing answers for logind on the bus, as opposed to a
// logind that refuses.
bool MeansNoLogind(const sd_bus_error* error) {
    return sd_bus_error_has_names(error, SD_BUS_ERROR_SERVICE_UNKNOWN,
                                  SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
           std::string_view(error->name).starts_with("org.freedesktop.DBus.Error.Spawn.");
}

class LogindSource : public SystemPowerSource {
  public:
    LogindSource();
    ~LogindSource() override;
    LogindSource(const LogindSource&) = delete;
    LogindSource& operator=(const LogindSource&) = delete;

  private:
    // The source's thread: everything below runs on it.
    void Run();
    bool Listen();
    void TakeInhibitor();
    void ReleaseInhibitor();
    void Settled();
    // The inhibitor goes once file access has stopped, within logind's limit
    // counted from the signal's arrival.
    void ReleaseOnceFileAccessStops(std::chrono::steady_clock::time_point received);

    static int OnStop(sd_event_source* source, int fd, uint32_t events, void* self);
    static int OnSubscribed(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int OnInhibitor(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int OnInhibitDelay(sd_bus_message* reply, void* self, sd_bus_error* error);
    static int OnPrepareForSleep(sd_bus_message* signal, void* self, sd_bus_error* error);

    const int m_stopFd;  // eventfd: written once to end the loop
    sd_event* m_event = nullptr;
    sd_bus* m_bus = nullptr;
    sd_bus_slot* m_inhibitCall = nullptr;  // an Inhibit call waiting for its answer
    int m_inhibitor = -1;                  // the delay inhibitor's descriptor
    bool m_inhibitorRefused = false;       // said once until an Inhibit succeeds
    bool m_sleeping = false;               // between PrepareForSleep(true) and (false)
    std::chrono::microseconds m_inhibitDelay = kDefaultInhibitDelay;

    std::mutex m_lock;
    std::condition_variable m_settledChanged;
    bool m_settled = false;  // guarded by m_lock
    std::thread m_thread;
};

LogindSource::LogindSource() : m_stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_stopFd < 0) {
        Say("cannot follow logind (" + ErrnoText(-errno) + ")");
        return;
    }
    m_thread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> hold(m_lock);
    m_settledChanged.wait_for(hold, kSettlePatience, [this] { return m_settled; });
}

LogindSource::~LogindSource() {
    if (m_thread.joinable()) {
        // A suspend that waits for file access to stop must not hold up the stop.
        AbandonFileAccessWaits();
        const uint64_t one = 1;
        // An eventfd write of one unit cannot fall short.
        [[maybe_unused]] const ssize_t written = write(m_stopFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_stopFd >= 0) close(m_stopFd);
}

void LogindSource::Run() {
    if (Listen()) sd_event_loop(m_event);
    ReleaseInhibitor();
    sd_bus_slot_unref(m_inhibitCall);
    // Nothing is left to send, and a stuck bus must not hold up the stop.
    sd_bus_close_unref(m_bus);
    sd_event_unref(m_event);
    Settled();
}

// Connects, subscribes to PrepareForSleep and asks for the inhibitor; the
// loop then settles the start with the inhibitor's answer. False when there
// is nothing to follow, said in the diagnostic line.
bool LogindSource::Listen() {
    int result = sd_event_new(&m_event);
    if (result >= 0) result = sd_event_add_io(m_event, nullptr, m_stopFd, EPOLLIN, OnStop, this);
    if (result < 0) {
        Say("cannot follow logind (" + ErrnoText(result) + ")");
        return false;
    }
    result = sd_bus_open_system(&m_bus);
    if (result < 0) {
        Say("no system bus (" + ErrnoText(result) + ")");
        return false;
    }
    result = sd_bus_attach_event(m_bus, m_event, SD_EVENT_PRIORITY_NORMAL);
    if (result >= 0)
        result =
            sd_bus_match_signal_async(m_bus, nullptr, kLogind, kManagerPath, kManagerInterface,
                                      "PrepareForSleep", OnPrepareForSleep, OnSubscribed, this);
    if (result < 0) {
        Say("cannot follow logind (" + ErrnoText(result) + ")");
        return false;
    }
    // Answered before the inhibitor, and so before the start settles.
    result = sd_bus_call_method_async(m_bus, nullptr, kLogind, kManagerPath,
                                      "org.freedesktop.DBus.Properties", "Get", OnInhibitDelay,
                                      this, "ss", kManagerInterface, "InhibitDelayMaxUSec");
    if (result < 0) Say("cannot ask logind for its inhibitor delay (" + ErrnoText(result) + ")");
    // The bus handles the subscription before the call, so the signals of
    // the logind that answers are all heard.
    TakeInhibitor();
    return true;
}

void LogindSource::TakeInhibitor() {
    if (m_inhibitor >= 0 || m_inhibitCall) return;
    const int result = sd_bus_call_method_async(
        m_bus, &m_inhibitCall, kLogind, kManagerPath, kManagerInterface, "Inhibit", OnInhibitor,
        this, "ssss", "sleep", "tavik", "stop file access before suspend", "delay");
    if (result < 0) {
        Say("cannot ask logind for a sleep inhibitor (" + ErrnoText(result) + ")");
        Settled();
    }
}

void LogindSource::ReleaseInhibitor() {
    if (m_inhibitor < 0) return;
    close(m_inhibitor);
    m_inhibitor = -1;
}

void LogindSource::Settled() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_settled = true;
    m_settledChanged.notify_all();
}

int LogindSource::OnStop(sd_event_source* source, int fd, uint32_t events, void* self) {
    return sd_event_exit(static_cast<LogindSource*>(self)->m_event, 0);
}

// Without the signal there is nothing to follow, nor to hold an inhibitor for.
int LogindSource::OnSubscribed(sd_bus_message* reply, void* self, sd_bus_error* error) {
    const sd_bus_error* failure = sd_bus_message_get_error(reply);
    if (!failure) return 0;
    Say(std::string("cannot follow logind (") + failure->name + ")");
    return sd_event_exit(static_cast<LogindSource*>(self)->m_event, 0);
}

int LogindSource::OnInhibitor(sd_bus_message* reply, void* self, sd_bus_error* error) {
    LogindSource& source = *static_cast<LogindSource*>(self);
    source.m_inhibitCall = sd_bus_slot_unref(source.m_inhibitCall);
    const sd_bus_error* failure = sd_bus_message_get_error(reply);
    int fd = -1;
    if (failure) {
        if (!source.m_inhibitorRefused) {
            Say(MeansNoLogind(failure)
                    ? std::string("no logind on the system bus (") + failure->name + ")"
                    : std::string("logind refused the sleep inhibitor (") + failure->name + ")");
        }
        source.m_inhibitorRefused = true;
    } else if (sd_bus_message_read(reply, "h", &fd) >= 0) {
        source.m_inhibitorRefused = false;
        // The message owns the descriptor it carries. An answer that comes
        // once the suspend has been handled would only delay the sleep.
        if (!source.m_sleeping) source.m_inhibitor = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    source.Settled();
    return 0;
}

// A manager without the property keeps logind's default.
int LogindSource::OnInhibitDelay(sd_bus_message* reply, void* self, sd_bus_error* error) {
    uint64_t microseconds = 0;
    if (!sd_bus_message_get_error(reply) &&
        sd_bus_message_read(reply, "v", "t", &microseconds) >= 0) {
        static_cast<LogindSource*>(self)->m_inhibitDelay = std::chrono::microseconds(microseconds);
    }
    return 0;
}

void LogindSource::ReleaseOnceFileAccessStops(std::chrono::steady_clock::time_point received) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        received + m_inhibitDelay - std::chrono::steady_clock::now());
    WaitForFileAccessToStop(static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(
        0, std::min<std::chrono::milliseconds::rep>(left.count(), INFINITE - 1))));
    ReleaseInhibitor();
}

int LogindSource::OnPrepareForSleep(sd_bus_message* signal, void* self, sd_bus_error* error) {
    LogindSource& source = *static_cast<LogindSource*>(self);
    int sleeping = 0;
    if (sd_bus_message_read(signal, "b", &sleeping) < 0) return 0;
    source.m_sleeping = sleeping != 0;
    if (sleeping) {
        const auto received = std::chrono::steady_clock::now();
        SystemSuspending();
        source.ReleaseOnceFileAccessStops(received);
    } else {
        SystemResumed();
        source.TakeInhibitor();
    }
    return 0;
}

}  // namespace

std::unique_ptr<SystemPowerSource> FollowSystemPower() {
    const char* choice = std::getenv("TAVIK_POWER_SOURCE");
    if (choice && std::string_view(choice) == "none") return nullptr;
    return std::make_unique<LogindSource>();
}

}  // namespace pal::power
