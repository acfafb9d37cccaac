// The status line of `play` while it plays aloud on a terminal: position and
// duration as m:ss (h:mm:ss past an hour), whether it plays, is paused or
// waits for the device to resume from a suspend, and a bar
// that takes what is left of the terminal's width. On a dumb terminal it
// writes plain lines instead, one when the shown text changes.
#pragma once

#include <cstdint>
#include <string>

namespace tavik::cli {

enum class PlayerState { Playing, Paused, Suspended };

// A time in 100-ns units as m:ss, or h:mm:ss from an hour on.
std::string PlayerClock(int64_t units);

// The status text, no longer than `columns` - 1 (the last column stays free,
// so that a terminal never wraps it); `columns` 0 means no bar.
std::string PlayerStatusText(int64_t position, int64_t duration, PlayerState state, int columns);

class PlayerStatus {
  public:
    // Shows nothing unless `shown`.
    PlayerStatus(bool shown, int64_t duration);
    ~PlayerStatus() { Clear(); }
    PlayerStatus(const PlayerStatus&) = delete;
    PlayerStatus& operator=(const PlayerStatus&) = delete;

    void Update(int64_t position, PlayerState state);
    // The next Update draws the line even if its text is the same (the
    // terminal was another program's meanwhile).
    void Redraw() { m_last.clear(); }
    void Clear();

  private:
    const bool m_shown;
    const bool m_plain;  // TERM=dumb: lines, not a line redrawn in place
    const int64_t m_duration;
    std::string m_last;
};

}  // namespace tavik::cli
