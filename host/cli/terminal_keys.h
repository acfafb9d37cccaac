// The player's keys on a terminal: stdin without line editing or echo while
// playing, read a key at a time, and the terminal's own settings back on
// every way out (the destructor; Ctrl-C and the other signals that end a run
// still interrupt, as the command catches them and returns through here).
// Ctrl-Z gives the terminal back before the process stops, and the
// continue takes it again.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>

namespace tavik::cli {

enum class PlayerKey { None, PauseResume, Back10, Forward10, Back60, Forward60, Start, Help, Quit };

// The key that the bytes from a terminal start with, and how many bytes it
// takes (0 when they are an unfinished escape sequence). Keys the player has
// no use for come back as None, with their length.
PlayerKey DecodeKey(const std::string& bytes, size_t* length);

// What the keys do, on one line.
extern const char kKeysHelp[];

class TerminalKeys {
  public:
    // Takes over stdin when it is a terminal; else there are no keys. One at a time.
    TerminalKeys();
    ~TerminalKeys();
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    // Whether keys can come: a terminal that has not hung up.
    bool Active() const { return m_active && !m_closed; }
    // Waits up to `milliseconds` for a key; None when none came.
    PlayerKey Next(int milliseconds);
    // Whether the process went on after a stop since the last call: what was
    // on the terminal is then to be drawn again.
    bool TakeContinued();

  private:
    bool m_active = false;
    bool m_closed = false;
    struct sigaction m_previousStop {};
    struct sigaction m_previousContinue {};
    std::string m_pending;
};

}  // namespace tavik::cli
