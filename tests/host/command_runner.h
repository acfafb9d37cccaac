// Runs the `tavik` command as a user would: a process with its own
// environment, its stdout, stderr and exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tavik::test {

struct CommandResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
    bool timedOut = false;  // killed for running past its time limit
};

// Where the program's stderr goes: a file, or a terminal (a pseudo-terminal
// whose output is captured as it comes).
enum class ErrorStream { File, Terminal };

// Runs `program` with `args` in `folder`, with the environment of this
// process changed by `environment` (an empty value removes a variable).
// The command line that starts `program`: the program itself, or on a cross
// build, where the tests run under the target's emulator, which does not
// follow exec, for a program of the target (the command, a copy of it, an
// installed one) the emulator's command line (TAVIK_TARGET_EMULATOR) and
// the program. Host tools start as they are. RunProgram and the others below
// start programs so.
std::vector<std::string> ProgramLine(const std::string& program);

// That command line with `args`, and the environment that `environment`
// makes of this process's, as exec and posix_spawn take them; made before a
// fork, since between fork and exec only async-signal-safe calls may run.
class ProgramLines {
  public:
    ProgramLines(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& environment);
    const char* Path() const { return m_args.front().c_str(); }
    char* const* Argv() { return m_argv.data(); }
    char* const* Envp() { return m_envp.data(); }

  private:
    std::vector<std::string> m_variables;
    std::vector<std::string> m_args;
    std::vector<char*> m_envp;
    std::vector<char*> m_argv;
};

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder,
                         const std::map<std::string, std::string>& environment,
                         ErrorStream errorStream = ErrorStream::File);

// A program left running, with its stderr on a pipe, for tests that act
// while it runs. Killed (SIGKILL) and reaped when it goes, if still running.
class RunningProgram {
  public:
    // As RunProgram; stdout goes to /dev/null.
    RunningProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder,
                   const std::map<std::string, std::string>& environment);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Reads stderr until a line ending in `ending` arrives: false when
    // stderr closes first or nothing more comes for `seconds`.
    bool WaitForLineEnding(const std::string& ending, int seconds);
    // Sends the signal and waits for the end: the exit status, or 128 + the
    // signal that ended it.
    int Kill(int signal);
    // What stderr has said so far.
    const std::string& Err() const { return m_err; }

  private:
    int m_pid = -1;
    int m_errorPipe = -1;
    std::string m_err;
};

// A program started with its stdout and stderr in files, not yet waited for.
struct StartedProgram {
    int pid = -1;
    std::string outPath, errPath;
};

// Starts `program` as RunProgram does, with stderr in a file, and returns at once.
StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& folder,
                            const std::map<std::string, std::string>& environment);

// Waits for a started program, for at most `limitSeconds`: one still running
// then is killed, and its result says it timed out. A limit only catches a
// program that hangs; it is never a measure of speed.
CommandResult FinishProgram(const StartedProgram& started, int limitSeconds);

// The lines of a text, without their line feeds.
std::vector<std::string> Lines(const std::string& text);

}  // namespace tavik::test
