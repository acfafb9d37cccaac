#include "logind_stand_in.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace tavik::test {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
// Calls on this interface control the mock itself; those on the manager interface are answered as
// logind would.
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";
// Debian's own interpreter, which sees Debian's python3-dbusmock whatever
// else PATH offers.
constexpr const char* kPython = "/usr/bin/python3";
// Python and the bus start within this, however loaded the machine.
constexpr auto kStartPatience = std::chrono::seconds(30);

// Anyone may connect, own any name and send anything: the bus of one test.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@FOLDER@/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Starts a program found on PATH with this process's environment; its
// stdout goes to `out` (or /dev/null when -1). -1 when it cannot start.
pid_t Start(const std::vector<std::string>& args, int out = -1, bool quiet = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (out >= 0) {
        // The duplicate on descriptor 1 does not carry close-on-exec, so it survives into the
        // program while an O_CLOEXEC original closes there.
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // The pointers refer to the strings in args, which outlive the spawn call; the list must end
    // in a null pointer.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The result is an error number, not -1 with errno, so anything but zero means that no child
    // was started.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Blocks until the child ends and reaps it. Death by a signal gives -1, so a caller that tests for
// zero treats it as a failure too.
int ExitStatus(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Resets the caller's pid, so a second call does nothing. The guard matters because kill() takes 0
// as the caller's process group and -1 as every process it may signal. The wait keeps the child
// from staying a zombie.
void Stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    // With "/usr/bin:/bin", the first pass takes characters 0 to 8 and the second starts at 9,
    // where no colon is left and the end becomes the length, 13. The next begin, 14, ends the
    // loop.
    size_t begin = 0;
    while (begin <= folders.size()) {
        const size_t end = std::min(folders.find(':', begin), folders.size());
        if (access((folders.substr(begin, end - begin) + "/" + program).c_str(), X_OK) == 0)
            return true;
        begin = end + 1;
    }
    return false;
}

// Prefers the D-Bus error name. A failure without one, such as a reply that cannot be parsed,
// falls back to the negative errno in result.
std::string ErrorText(const sd_bus_error& error, int result) {
    if (error.name) return error.name;
    return std::strerror(-result);
}

}  // namespace

ScopedVariable::ScopedVariable(const char* name, std::optional<std::string> value) : m_name(name) {
    // Copied before the change, since setenv may invalidate what getenv returned. m_old stays
    // empty for a variable that was not set, which the destructor restores by unsetting it.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

ScopedVariable::~ScopedVariable() {
    if (m_old) {
        setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

std::string LogindStandIn::MissingParts() {
    if (!OnPath("dbus-daemon")) return "dbus-daemon is not installed (Debian package dbus)";
    // Importing the module in the interpreter used later proves that both are there; quiet hides
    // the traceback when the import fails.
    const pid_t python = Start({kPython, "-c", "import dbusmock"}, -1, true);
    if (python < 0 || ExitStatus(python) != 0)
        return "python3-dbusmock is not installed (Debian package python3-dbusmock)";
    return {};
}

LogindStandIn::LogindStandIn(Logind logind) {
    // mkdtemp writes the unique name over the X's, so this has to be a writable array.
    char folder[] = "/tmp/tavik-logind-XXXXXX";
    if (!mkdtemp(folder)) {
        m_error = std::string("cannot make a folder: ") + std::strerror(errno);
        return;
    }
    m_folder = folder;
    if (!StartBus()) return;
    // The layer, dbusmock and the programs a test starts all take it as the system bus.
    m_systemBus.emplace("DBUS_SYSTEM_BUS_ADDRESS", m_address);
    // An inherited value such as "none" would keep the layer off this bus.
    m_powerSource.emplace("TAVIK_POWER_SOURCE", std::nullopt);
    int result = sd_bus_new(&m_bus);
    if (result >= 0) result = sd_bus_set_address(m_bus, m_address.c_str());
    // Marks the peer as a bus daemon, so that starting the connection also registers with it; it
    // has to be set before the start.
    if (result >= 0) result = sd_bus_set_bus_client(m_bus, 1);
    if (result >= 0) result = sd_bus_start(m_bus);
    if (result < 0) {
        m_error = std::string("cannot connect to the test bus: ") + std::strerror(-result);
        return;
    }
    // Refuse() calls the mock, so it may run only once StartLogind has seen the name taken.
    if (logind != Logind::Absent && StartLogind(logind) && logind == Logind::Refusing) Refuse();
}

LogindStandIn::~LogindStandIn() {
    // The connection closes while the daemon still runs, and the folder with the socket and the
    // log goes after both processes have ended. Stop() passes over a process that never started.
    sd_bus_flush_close_unref(m_bus);
    Stop(m_mock);
    Stop(m_daemon);
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
}

// The daemon prints its address once it listens.
bool LogindStandIn::StartBus() {
    std::string config = kBusConfig;
    config.replace(config.find("@FOLDER@"), 8, m_folder);
    const std::string configPath = m_folder + "/bus.conf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the daemon reads it.
    std::ofstream(configPath) << config;
    int printed[2];
    if (pipe2(printed, O_CLOEXEC) != 0) {
        m_error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    m_daemon =
        Start({"dbus-daemon", "--config-file=" + configPath, "--nofork", "--print-address=1"},
              printed[1]);
    // With this copy of the write end left open, the loop below would never see end of file if the
    // daemon died without printing.
    close(printed[1]);
    std::string address;
    char c = 0;
    while (read(printed[0], &c, 1) == 1 && c != '\n') address += c;
    close(printed[0]);
    if (m_daemon < 0 || address.empty()) {
        m_error = "dbus-daemon did not start";
        return false;
    }
    m_address = address;
    return true;
}

bool LogindStandIn::StartLogind(Logind logind) {
    const std::string log = m_folder + "/dbusmock.log";
    // A log that cannot be opened is not fatal: Start() takes -1 as /dev/null.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The template brings logind's behaviour with it. The other form is a bare object at logind's
    // name and path, to which Refuse() adds Inhibit.
    m_mock = logind == Logind::Template
                 ? Start({kPython, "-m", "dbusmock", "--system", "--template", "logind"}, out)
                 : Start({kPython, "-m", "dbusmock", "--system", kLogind, kManagerPath,
                          kManagerInterface},
                         out);
    if (out >= 0) close(out);
    if (m_mock < 0) {
        m_error = "python3 -m dbusmock did not start";
        return false;
    }
    return WaitForLogind(m_mock);
}

// dbusmock takes the name before it loads its template, but answers calls
// only once its main loop runs, after the template: the name is enough.
bool LogindStandIn::WaitForLogind(pid_t mock) {
    const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
    for (;;) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // The question goes to the bus daemon, which can answer before the mock is up.
        const int result = sd_bus_call_method(m_bus, "org.freedesktop.DBus",
                                              "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "NameHasOwner", &error, &reply, "s", kLogind);
        int owned = 0;
        if (result >= 0) sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (owned) return true;
        if (result < 0 || waitpid(mock, nullptr, WNOHANG) == mock ||
            std::chrono::steady_clock::now() >= deadline) {
            if (waitpid(mock, nullptr, WNOHANG) == mock) m_mock = -1;
            m_error = "the logind stand-in did not take its name on the bus";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool LogindStandIn::Refuse() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The five strings are the interface, the method, its input and output signatures, and the
    // Python code the mock runs for each call, here one that raises AccessDenied.
    const int result =
        sd_bus_call_method(m_bus, kLogind, kManagerPath, kMockInterface, "AddMethod", &error,
                           nullptr, "sssss", kManagerInterface, "Inhibit", "ssss", "h",
                           "raise dbus.exceptions.DBusException('not for tests', "
                           "name='org.freedesktop.DBus.Error.AccessDenied')");
    if (result < 0) m_error = "AddMethod Inhibit: " + ErrorText(error, result);
    sd_bus_error_free(&error);
    return result >= 0;
}

bool LogindStandIn::SetInhibitDelay(uint64_t microseconds) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The property travels as a variant: "t" names its type and must match the 64-bit argument
    // after it.
    const int result = sd_bus_call_method(m_bus, kLogind, kManagerPath, kMockInterface,
                                          "AddProperty", &error, nullptr, "ssv", kManagerInterface,
                                          "InhibitDelayMaxUSec", "t", microseconds);
    if (result < 0) m_error = "AddProperty InhibitDelayMaxUSec: " + ErrorText(error, result);
    sd_bus_error_free(&error);
    return result >= 0;
}

bool LogindStandIn::PrepareForSleep(bool sleeping) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // After the signal's own signature "b" comes an array of variants: 1 is its element count, the
    // next "b" the element's type. sd-bus reads a boolean as an int, hence the cast.
    const int result = sd_bus_call_method(
        m_bus, kLogind, kManagerPath, kMockInterface, "EmitSignal", &error, nullptr, "sssav",
        kManagerInterface, "PrepareForSleep", "b", 1, "b", static_cast<int>(sleeping));
    if (result < 0) m_error = "EmitSignal PrepareForSleep: " + ErrorText(error, result);
    sd_bus_error_free(&error);
    return result >= 0;
}

// A failed call also gives an empty list, so only m_error tells it from a logind without
// inhibitors.
std::vector<Inhibitor> LogindStandIn::Inhibitors() {
    std::vector<Inhibitor> inhibitors;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int result = sd_bus_call_method(m_bus, kLogind, kManagerPath, kManagerInterface,
                                    "ListInhibitors", &error, &reply, "");
    if (result >= 0) result = sd_bus_message_enter_container(reply, 'a', "(ssssuu)");
    const char *what, *who, *why, *mode;
    uint32_t uid, pid;
    // The read returns a positive value for each entry, 0 at the end of the array and a negative
    // one on error. The strings lie inside the reply and are valid only until it is released; uid
    // and pid are read because the signature has them.
    while (result >= 0 && (result = sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode,
                                                        &uid, &pid)) > 0)
        inhibitors.push_back({what, who, why, mode});
    if (result < 0) m_error = "ListInhibitors: " + ErrorText(error, result);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return inhibitors;
}

// Waits for exactly this count. The count is checked before the clock, so a timeout of 0 still
// looks once.
bool LogindStandIn::WaitForInhibitors(size_t count, unsigned timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Inhibitors().size() != count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tavik::test
