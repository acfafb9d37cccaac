// A stand-in for the machine's system bus and logind, for the tests of the
// layer's power notifications on Linux: a private dbus-daemon (Debian's dbus)
// whose address this process, and the programs it starts, take as the system
// bus, and python3-dbusmock answering on it as logind. Both are stopped by
// their process ids when the stand-in goes.
#pragma once

#include <sys/types.h>

#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavik::test {

// Sets (or, with no value, removes) an environment variable of this process
// for its lifetime, and puts the old value back.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, std::optional<std::string> value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const std::string m_name;
    std::optional<std::string> m_old;
};

struct Inhibitor {
    std::string what, who, why, mode;
    bool operator==(const Inhibitor&) const = default;
};

class LogindStandIn {
  public:
    enum class Logind {
        Absent,    // the bus alone
        Template,  // dbusmock's logind template
        Refusing,  // a logind whose Inhibit answers AccessDenied
    };

    // What is not installed for the stand-in, in words; empty when all is.
    static std::string MissingParts();

    explicit LogindStandIn(Logind logind = Logind::Template);
    ~LogindStandIn();
    LogindStandIn(const LogindStandIn&) = delete;
    LogindStandIn& operator=(const LogindStandIn&) = delete;

    // Empty once the bus and its logind answer; otherwise what failed.
    const std::string& Error() const { return m_error; }
    const std::string& Address() const { return m_address; }

    // Gives the manager logind's InhibitDelayMaxUSec property, which the
    // template lacks; before a source starts, which reads it once.
    bool SetInhibitDelay(uint64_t microseconds);
    // Emits logind's PrepareForSleep(sleeping); the bus has it on return.
    bool PrepareForSleep(bool sleeping);
    // The inhibitors logind holds, as its ListInhibitors reports them.
    std::vector<Inhibitor> Inhibitors();
    // Waits until logind holds `count` inhibitors; false when the time ran out.
    // logind learns of a released inhibitor when its descriptor closes.
    bool WaitForInhibitors(size_t count, unsigned timeoutMs);

  private:
    bool StartBus();
    bool StartLogind(Logind logind);
    bool WaitForLogind(pid_t mock);
    bool Refuse();

    std::string m_folder;
    std::string m_address;
    std::string m_error;
    pid_t m_daemon = -1;
    pid_t m_mock = -1;
    sd_bus* m_bus = nullptr;  // this test's own connection
    std::optional<ScopedVariable> m_systemBus;
    std::optional<ScopedVariable> m_powerSource;
};

}  // namespace tavik::test
