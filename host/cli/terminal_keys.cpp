#include "terminal_keys.h"

#include <poll.h>
#include <unistd.h>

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

}  // namespace

PlayerKey DecodeKey(const std::string& bytes, size_t* length) {
    *length = 0;
    if (bytes.empty()) return PlayerKey::None;
    if (bytes[0] != '\033') {
        *length = 1;
        if (bytes[0] == ' ') return PlayerKey::PauseResume;
        if (bytes[0] == 'q' || bytes[0] == 'Q') return PlayerKey::Quit;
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
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &m_saved) != 0) return;
    struct termios raw = m_saved;
    // Keys as they are typed, not echoed; Ctrl-C stays a signal.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    m_active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

TerminalKeys::~TerminalKeys() {
    if (m_active) tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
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
