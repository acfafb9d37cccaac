/*
 * Turns position, duration and state into one line of text and passes it to the shared StatusLine
 * only when it differs from the last one passed. PlayerStatusText composes the line for a given
 * width; Update chooses that width and keeps the text in m_last for the comparison. Emptying
 * m_last therefore forces the next draw.
 */
#include "player_status.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "status_line.h"

namespace tavik::cli {
namespace {

// The terminal's width from stderr, where the line goes; 80 when unknown.
int TerminalColumns() {
    struct winsize size {};
    // Asked anew at each shown Update on a terminal that isn't dumb, so a resized window takes
    // effect at the next tick. A reported width of 0 counts as unknown.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

bool DumbTerminal() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0;
}

}  // namespace

std::string PlayerClock(int64_t units) {
    // Part seconds are cut off and negative times read 0:00: 59.9 s gives 0:59, 3661 s gives
    // 1:01:01.
    const long long seconds = std::max<int64_t>(0, units) / 10000000;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    }
    return text;
}

// The words the line starts with, one per state.
const char* StateText(PlayerState state) {
    switch (state) {
        case PlayerState::Paused:
            return "Paused ";
        case PlayerState::Suspended:
            return "Suspended ";
        case PlayerState::Playing:
            break;
    }
    return "Playing ";
}

std::string PlayerStatusText(int64_t position, int64_t duration, PlayerState state, int columns) {
    std::string text =
        std::string(StateText(state)) + PlayerClock(position) + " / " + PlayerClock(duration);
    // Sets aside the free last column and the 3 characters of " [" and "]". "Playing 1:05 / 4:00"
    // has 19 characters, so 80 columns leave 57, capped to a bar of 50; 65 s of 240 s then fills
    // 13 of them.
    const int room = columns - 1 - static_cast<int>(text.size()) - 3;
    // With under 10 characters of room there is no bar; the duration test also keeps the division
    // below from a zero.
    if (columns > 0 && room >= 10 && duration > 0) {
        const int width = std::min(room, 50);
        const double fraction =
            std::clamp(static_cast<double>(position) / static_cast<double>(duration), 0.0, 1.0);
        const int filled = static_cast<int>(fraction * width);
        text += " [" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(width - filled), '-') + "]";
    }
    if (columns > 0 && static_cast<int>(text.size()) > columns - 1) {
        text.resize(static_cast<size_t>(std::max(0, columns - 1)));
    }
    return text;
}

PlayerStatus::PlayerStatus(bool shown, int64_t duration)
    : m_shown(shown), m_plain(DumbTerminal()), m_duration(duration) {}

void PlayerStatus::Update(int64_t position, PlayerState state) {
    if (!m_shown) return;
    const std::string text =
        PlayerStatusText(position, m_duration, state, m_plain ? 0 : TerminalColumns());
    if (text == m_last) return;
    m_last = text;
    if (m_plain) {
        StatusLine::Instance().WriteAbove(text + "\n");
    } else {
        StatusLine::Instance().Show(text);
    }
}

void PlayerStatus::Clear() {
    // Plain lines already written stay; only the line redrawn in place is taken away.
    if (m_shown && !m_plain) StatusLine::Instance().Clear();
}

}  // namespace tavik::cli
