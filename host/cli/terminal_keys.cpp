#include "terminal_keys.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "interruption.h"

namespace tavik::cli {
namespace {

// The cursor keys' sequences, in both of the modes terminals send them in.
struct Sequence {
    const char* bytes;
    PlayerKey key;
};
const Sequence kSequences[] = {
    {"\033[D", PlayerKey::Back10},    {"\033OD", PlayerKey::Back10},
    {"\033[C", PlayerKey::Forward10}, {"\033OC", PlayerKey::Forward10},
    {"\033[B", PlayerKey::Back60},    {"\033OB", PlayerKey::Back60},
    {"\033[A", PlayerKey::Forward60}, {"\033OA", PlayerKey::Forward60},
    {"\033[H", PlayerKey::Start},     {"\033OH", PlayerKey::Start},
    {"\033[1~", PlayerKey::Start},    {"\033[7~", PlayerKey::Start},
};

// The terminal's settings as found and as the keys need them, for the
// handlers of the stop and the continue.
struct termios g_saved {};
struct termios g_raw {};
std::atomic<bool> g_continued{false};

// Raw mode again, unless the process went on in the background, where
// changing the terminal would stop it (SIGTTOU).
void TakeTerminal() {
    if (tcgetpgrp(STDIN_FILENO) == getpgrp()) tcsetattr(STDIN_FILENO, TCSANOW, &g_raw);
    g_continued = true;
}

void OnContinue(int) {
    const int saved = errno;
    TakeTerminal();
    errno = saved;
}

void InstallStopHandler();

// Ctrl-Z: the shell's terminal back, then the stop the signal stands for.
void OnStop(int) {
    const int saved = errno;
    if (tcgetpgrp(STDIN_FILENO) == getpgrp()) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, SIGTSTP);
    raise(SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &pending, nullptr);  // stops here, until SIGCONT
    // Also where the stop is not carried out (an orphaned process group).
    InstallStopHandler();
    TakeTerminal();
    errno = saved;
}

struct sigaction HandlerOf(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    return action;
}

void InstallStopHandler() {
    const struct sigaction action = HandlerOf(OnStop);
    sigaction(SIGTSTP, &action, nullptr);
}

}  // namespace

const char kKeysHelp[] =
    "Keys: space pause/resume, \u2190/\u2192 10 s back/forward, \u2193/\u2191 60 s back/forward, "
    "Home start, q quit, h or ? this help\n";

PlayerKey DecodeKey(const std::string& bytes, size_t* length) {
    *length = 0;
    if (bytes.empty()) return PlayerKey::None;
    if (bytes[0] != '\033') {
        *length = 1;
        if (bytes[0] == ' ') return PlayerKey::PauseResume;
        if (bytes[0] == 'q' || bytes[0] == 'Q') return PlayerKey::Quit;
        if (bytes[0] == 'h' || bytes[0] == 'H' || bytes[0] == '?') return PlayerKey::Help;
        return PlayerKey::None;
    }
    for (const Sequence& sequence : kSequences) {
        const std::string text = sequence.bytes;
        if (bytes.compare(0, text.size(), text) == 0) {
            *length = text.size();
            return sequence.key;
        }
        if (text.compare(0, bytes.size(), bytes) == 0) return PlayerKey::None;  // more to come
    }
    // Another sequence: up to its final byte (a letter or '~'), or the lone Escape.
    size_t end = 1;
    if (bytes.size() > 1 && (bytes[1] == '[' || bytes[1] == 'O')) {
        end = 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        if (end == bytes.size()) return PlayerKey::None;  // more to come
        ++end;
    }
    *length = end;
    return PlayerKey::None;
}

TerminalKeys::TerminalKeys() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
    g_raw = g_saved;
    // Keys as they are typed, not echoed; Ctrl-C and Ctrl-Z stay signals.
    g_raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    g_raw.c_cc[VMIN] = 1;
    g_raw.c_cc[VTIME] = 0;
    // The handlers first, so that a stop never leaves the terminal raw.
    const struct sigaction stop = HandlerOf(OnStop);
    const struct sigaction resume = HandlerOf(OnContinue);
    sigaction(SIGTSTP, &stop, &m_previousStop);
    sigaction(SIGCONT, &resume, &m_previousContinue);
    m_active = tcsetattr(STDIN_FILENO, TCSANOW, &g_raw) == 0;
    if (!m_active) {
        sigaction(SIGTSTP, &m_previousStop, nullptr);
        sigaction(SIGCONT, &m_previousContinue, nullptr);
    }
    g_continued = false;
}

TerminalKeys::~TerminalKeys() {
    if (!m_active) return;
    sigaction(SIGTSTP, &m_previousStop, nullptr);
    sigaction(SIGCONT, &m_previousContinue, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
}

bool TerminalKeys::TakeContinued() {
    return g_continued.exchange(false);
}

PlayerKey TerminalKeys::Next(int milliseconds) {
    for (;;) {
        size_t length = 0;
        const PlayerKey key = DecodeKey(m_pending, &length);
        if (length > 0) {
            m_pending.erase(0, length);
            if (key != PlayerKey::None) return key;
            continue;
        }
        // An interruption ends the wait at once.
        struct pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0},
                                  {render::InterruptionDescriptor(), POLLIN, 0}};
        // An unfinished sequence waits a moment for the rest, then counts as typed.
        const int wait = m_pending.empty() ? milliseconds : 50;
        if (poll(ready, 2, wait) <= 0 || ready[0].revents == 0) {
            if (!m_pending.empty()) m_pending.erase(0, 1);
            return PlayerKey::None;
        }
        char bytes[64];
        const ssize_t got =
            (ready[0].revents & POLLIN) != 0 ? read(STDIN_FILENO, bytes, sizeof bytes) : 0;
        if (got <= 0) {
            m_closed = true;  // hung up: no more keys, and no spinning on it
            return PlayerKey::None;
        }
        m_pending.append(bytes, static_cast<size_t>(got));
    }
}

}  // namespace tavik::cli
