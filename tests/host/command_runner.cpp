/*
 * Starts programs for the host tests with a chosen folder and environment, and collects their exit
 * status and output. RunProgram waits without a limit, StartProgram and FinishProgram split the
 * start from a wait with a limit, and RunningProgram keeps a live process whose stderr is read
 * through a pipe. They all build their arguments through ProgramLines, which puts the emulator in
 * front where one is needed. Output files have fixed names in the folder, so two programs whose
 * output goes to files must not share a folder at the same time.
 */
#include "command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <stdexcept>

// Declared outside the namespaces so that it names the C library's own variable, which
// ProgramLines copies from.
extern char** environ;

namespace tavik::test {
namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything written to the terminal until its last writer closes it.
std::string DrainTerminal(int terminal) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return text;  // EIO once the program's side is closed
        }
    }
}

// Follows the shell's convention for a program ended by a signal: SIGKILL, number 9, gives 137.
// The call also reaps the process, so its pid must not be used afterwards.
int WaitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// stdin from /dev/null, stdout and stderr into files.
void AddFiles(posix_spawn_file_actions_t* actions, const std::string& outPath,
              const std::string* errPath) {
    posix_spawn_file_actions_init(actions);
    posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // With no path, descriptor 2 is left for the caller to set by a further action, as RunProgram
    // does for a terminal.
    if (errPath != nullptr) {
        posix_spawn_file_actions_addopen(actions, 2, errPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
}

// The machine an ELF file is for (its e_machine), 0 for any other file.
unsigned ElfMachine(const std::string& path) {
    // The machine number lies in bytes 18 and 19, so 20 bytes are enough. They start as zeros, so
    // a missing or very short file fails the comparison below. The magic is split in two there
    // because \x7F followed directly by E would be read as one longer hex number.
    unsigned char header[20] = {};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(header), sizeof header);
    if (std::memcmp(header,
                    "\x7F"
                    "ELF",
                    4) != 0)
        return 0;
    // Byte 5 tells the byte order, and 2 means big-endian. In a little-endian x86-64 file the two
    // bytes are 3E 00, which gives 0x3E.
    return header[5] == 2 ? header[18] << 8 | header[19] : header[19] << 8 | header[18];
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& folder, const std::map<std::string, std::string>& environment,
            posix_spawn_file_actions_t* actions) {
    ProgramLines lines(program, args, environment);
    // File actions run in the order they were added. The output files are opened before this
    // change of folder, so a relative path means the same to the child as to ReadText in this
    // process.
    posix_spawn_file_actions_addchdir_np(actions, folder.c_str());
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, lines.Path(), actions, nullptr, lines.Argv(), lines.Envp());
    // Destroyed before the result is checked, so the caller has nothing to release whether the
    // start worked or threw.
    posix_spawn_file_actions_destroy(actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
    return pid;
}

// Whether the process ends within the limit; it is not reaped.
bool EndsWithin(pid_t pid, int limitSeconds) {
    // A pidfd becomes readable when the process ends, so poll can wait for that with a limit and
    // leave the exit status for Reap to collect.
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0) throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(errno));
    pollfd ready{handle, POLLIN, 0};
    int polled = 0;
    while ((polled = poll(&ready, 1, limitSeconds * 1000)) < 0 && errno == EINTR) {
    }
    close(handle);
    return polled > 0;
}

// The exit status and the output files of a program that has ended or been killed.
CommandResult Reap(const StartedProgram& started) {
    CommandResult result;
    // The wait comes first, because the files are complete only once the program has ended.
    result.status = WaitForExit(started.pid);
    result.out = ReadText(started.outPath);
    result.err = ReadText(started.errPath);
    unlink(started.outPath.c_str());
    unlink(started.errPath.c_str());
    return result;
}

}  // namespace

std::vector<std::string> ProgramLine(const std::string& program) {
    std::vector<std::string> line;
    // The emulator is used only for a program built for the same machine as this test; one for
    // another machine, or a script, is started directly. The setting is split at white space, so
    // no word in it can contain a space.
    if (!std::string_view(TAVIK_TARGET_EMULATOR).empty() &&
        ElfMachine(program) == ElfMachine("/proc/self/exe")) {
        std::istringstream emulator(TAVIK_TARGET_EMULATOR);
        for (std::string word; emulator >> word;) line.push_back(word);
    }
    line.push_back(program);
    return line;
}

ProgramLines::ProgramLines(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& environment) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // An inherited variable is left out if the map names it. The loop below then adds it with
        // its new value, or leaves it unset if that value is empty.
        if (environment.count(variable.substr(0, variable.find('='))) == 0)
            m_variables.push_back(variable);
    }
    for (const auto& [name, value] : environment) {
        if (!value.empty()) m_variables.push_back(name + "=" + value);
    }
    // The pointers are taken only when the vector is complete, since adding a string could move
    // the others and leave these dangling. The arguments below follow the same order.
    for (std::string& variable : m_variables) m_envp.push_back(variable.data());
    m_envp.push_back(nullptr);
    m_args = ProgramLine(program);
    m_args.insert(m_args.end(), args.begin(), args.end());
    for (std::string& arg : m_args) m_argv.push_back(arg.data());
    m_argv.push_back(nullptr);
}

StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& folder,
                            const std::map<std::string, std::string>& environment) {
    StartedProgram started;
    started.outPath = folder + "/.stdout";
    started.errPath = folder + "/.stderr";
    posix_spawn_file_actions_t actions;
    AddFiles(&actions, started.outPath, &started.errPath);
    started.pid = Spawn(program, args, folder, environment, &actions);
    return started;
}

CommandResult FinishProgram(const StartedProgram& started, int limitSeconds) {
    const bool timedOut = !EndsWithin(started.pid, limitSeconds);
    // The process has not been reaped yet, so its pid cannot have passed to another one. The
    // status is then 137, and timedOut tells this kill from one that came from elsewhere.
    if (timedOut) kill(started.pid, SIGKILL);
    CommandResult result = Reap(started);
    result.timedOut = timedOut;
    return result;
}

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder,
                         const std::map<std::string, std::string>& environment,
                         ErrorStream errorStream) {
    // No limit of its own: the test's own timeout catches a hang.
    if (errorStream == ErrorStream::File)
        return Reap(StartProgram(program, args, folder, environment));
    const std::string outPath = folder + "/.stdout";
    posix_spawn_file_actions_t actions;
    AddFiles(&actions, outPath, nullptr);
    int terminal = -1;
    int terminalSide = -1;
    if (openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("cannot open a terminal: ") + std::strerror(errno));
    // Only the program's stderr may hold the terminal open, or the drain never ends.
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    fcntl(terminalSide, F_SETFD, FD_CLOEXEC);
    // The copy made by dup2 does not inherit the close-on-exec flag, so descriptor 2 survives
    // while both originals close in the program.
    posix_spawn_file_actions_adddup2(&actions, terminalSide, 2);
    pid_t pid = -1;
    try {
        pid = Spawn(program, args, folder, environment, &actions);
    } catch (...) {
        close(terminalSide);
        close(terminal);
        throw;
    }
    // This process must give up its own copy too, or the drain below would wait for a writer that
    // never closes.
    close(terminalSide);
    CommandResult result;
    // Drained before the wait: a terminal buffers only a little, and a program blocked on a full
    // one would never exit.
    result.err = DrainTerminal(terminal);
    close(terminal);
    result.status = WaitForExit(pid);
    result.out = ReadText(outPath);
    unlink(outPath.c_str());
    return result;
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& folder,
                               const std::map<std::string, std::string>& environment) {
    ProgramLines lines(program, args, environment);
    int pipeEnds[2];
    // Close-on-exec leaves the program with descriptor 2 as its only hold on the pipe, so the pipe
    // ends when the program and its children do.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, lines.Path(), &actions, nullptr, lines.Argv(), lines.Envp());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        // No destructor runs for a constructor that throws, so the read end is closed by hand.
        close(pipeEnds[0]);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
    }
    m_pid = pid;
    m_errorPipe = pipeEnds[0];
}

RunningProgram::~RunningProgram() {
    if (m_pid > 0) Kill(SIGKILL);
    close(m_errorPipe);
}

// Each call searches from the start of all the stderr text kept so far, so a line that came before
// the call counts too. A line is compared only once its newline has arrived. The limit applies to
// each wait for more output, not to the whole call; a timeout or the end of the pipe gives false.
bool RunningProgram::WaitForLineEnding(const std::string& ending, int seconds) {
    std::size_t lineStart = 0;
    for (;;) {
        for (std::size_t end; (end = m_err.find('\n', lineStart)) != std::string::npos;
             lineStart = end + 1) {
            const std::string_view line(m_err.data() + lineStart, end - lineStart);
            if (line.size() >= ending.size() && line.substr(line.size() - ending.size()) == ending)
                return true;
        }
        pollfd ready{m_errorPipe, POLLIN, 0};
        const int polled = poll(&ready, 1, seconds * 1000);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        char chunk[4096];
        const ssize_t got = read(m_errorPipe, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        m_err.append(chunk, static_cast<std::size_t>(got));
    }
}

int RunningProgram::Kill(int signal) {
    if (m_pid <= 0) return -1;
    kill(m_pid, signal);
    const int status = WaitForExit(m_pid);
    // Marks the process as reaped, so that a second Kill or the destructor does not signal a pid
    // the system may have given to another process.
    m_pid = -1;
    return status;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A newline at the end adds no empty line: "a\nb\n" gives two lines, while "a\n\nb" gives
    // three with an empty one between.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace tavik::test
