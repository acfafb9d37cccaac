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
    CommandResult result;  // err: stderr, the terminal's text unless it went to a file
    std::string terminal;  // everything written to the terminal
    struct termios before {};
    struct termios after {};  // the terminal's settings once the program ended
};

// `errorStream` File: stderr goes to a file instead of the terminal.
TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder,
                          const std::map<std::string, std::string>& environment,
                          const std::vector<TypedKey>& keys, int columns,
                          ErrorStream errorStream = ErrorStream::Terminal);

// A run as a job of a shell with job control: the program in a process group
// of its own in the terminal's foreground, Ctrl-Z typed after `stopAfter`
// milliseconds, and once the job has stopped, the terminal's settings taken
// and the job continued in the foreground (`fg`), then `keys` typed.
struct StoppedJobRun {
    TerminalRun run;
    bool stopped = false;
    struct termios whileStopped {};
    struct termios afterContinue {};  // a moment after the continue
    size_t shownBeforeContinue = 0;   // how much of run.terminal came before it
};

StoppedJobRun RunAsStoppedJob(const std::string& program, const std::vector<std::string>& args,
                              const std::string& folder,
                              const std::map<std::string, std::string>& environment, int stopAfter,
                              const std::vector<TypedKey>& keys, int columns);

}  // namespace tavik::test
