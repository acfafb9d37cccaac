// Runs a program on a pseudo-terminal as a user at a keyboard would: stdin
// and stderr on the terminal, keys typed at given moments, stdout to a file.
#pragma once

#include <termios.h>

#include <map>
#include <string>
#include <vector>

#include "command_runner.h"

namespace tavik::test {

struct TypedKey {
    int afterMilliseconds;  // since the key before, or the start
    std::string bytes;
    int signal = 0;  // sent to the program instead, when not 0
};

struct TerminalRun {
    CommandResult result;  // err: everything written to the terminal
    struct termios before {};
    struct termios after {};  // the terminal's settings once the program ended
};

TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder,
                          const std::map<std::string, std::string>& environment,
                          const std::vector<TypedKey>& keys, int columns);

}  // namespace tavik::test
