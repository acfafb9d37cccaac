/*
 * Starts a program on a pseudo-terminal, types keys at it and collects its terminal text, stdout
 * and exit status, either directly or as a job that is stopped and continued. Both runs hold the
 * program's side of the terminal open until the child has been waited for, then close it, since
 * the drain thread ends only when the last copy of that side is gone. Stdout passes through a file
 * in the working folder, read and deleted afterwards. In the job run a forked shell stands between
 * test and program, and two pipes carry its reports and the command to continue.
 */
#include "terminal_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tavik::test {
namespace {

// A pseudo-terminal of the given width, the test's side and the program's,
// neither inherited by the programs started.
struct Terminal {
    explicit Terminal(int columns) {
        struct winsize size {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = 24;
        if (openpty(&ours, &theirs, nullptr, nullptr, &size) != 0)
            throw std::runtime_error(std::string("cannot open a terminal: ") +
                                     std::strerror(errno));
        // The copies dup2 makes for descriptors 0 to 2 do not carry this flag, so the program
        // keeps those and loses only the originals.
        fcntl(ours, F_SETFD, FD_CLOEXEC);
        fcntl(theirs, F_SETFD, FD_CLOEXEC);
    }
    int ours = -1;
    int theirs = -1;
};

// Everything written to the terminal until its program's side closes, read
// as it comes so that no write of the program's waits.
class TerminalDrain {
  public:
    explicit TerminalDrain(int terminal)
        : m_thread([this, terminal] {
              char buffer[4096];
              for (;;) {
                  const ssize_t got = read(terminal, buffer, sizeof buffer);
                  if (got > 0) {
                      // Held for the append alone, not during the blocking read, so Size() can
                      // answer while the program is silent.
                      std::lock_guard<std::mutex> hold(m_lock);
                      m_text.append(buffer, static_cast<size_t>(got));
                  } else if (got == 0 || errno != EINTR) {
                      return;  // EIO once every writer's side is closed
                  }
              }
          }) {}
    size_t Size() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_text.size();
    }
    // Close the test's copy of the program's side first, or the join waits forever. After the join
    // nothing else writes the text, so no lock is needed.
    std::string Finish() {
        m_thread.join();
        return m_text;
    }

  private:
    std::mutex m_lock;
    std::string m_text;
    // Declared last because members are initialised in this order: the lock and the text must
    // exist before the thread that uses them starts.
    std::thread m_thread;
};

// The child's side of a run on the terminal: stdin (and stderr unless it has
// a file) on it, in `folder`, then the program.
[[noreturn]] void ExecOnTerminal(ProgramLines& lines, int terminal, int out, int err,
                                 const std::string& folder) {
    // An `out` of -1, from a file that would not open, makes dup2 fail, and the child ends with
    // 127.
    if (dup2(terminal, 0) < 0 || dup2(out, 1) < 0 || dup2(err >= 0 ? err : terminal, 2) < 0 ||
        chdir(folder.c_str()) < 0) {
        // _exit rather than exit, so that the child does not flush stdio buffers or run exit
        // handlers copied from the test.
        _exit(127);
    }
    execve(lines.Path(), lines.Argv(), lines.Envp());
    _exit(127);
}

int OpenOutput(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

std::string TakeText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    unlink(path.c_str());
    return text;
}

// An exit with 3 gives 3; a death by SIGINT, signal 2, gives 130, as shells report it. The status
// must be that of an ended process, not a stopped one.
int StatusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Signals go to `pid`, none when it is 0.
void Type(int terminal, pid_t pid, const std::vector<TypedKey>& keys) {
    for (const TypedKey& key : keys) {
        // Delays add up: keys with 100 and 50 are typed about 100 and 150 milliseconds after the
        // start.
        std::this_thread::sleep_for(std::chrono::milliseconds(key.afterMilliseconds));
        if (key.signal != 0) {
            // kill with pid 0 would signal the test's own process group, hence the check.
            if (pid > 0) kill(pid, key.signal);
        } else if (write(terminal, key.bytes.data(), key.bytes.size()) < 0) {
            break;
        }
    }
}

}  // namespace

TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder,
                          const std::map<std::string, std::string>& environment,
                          const std::vector<TypedKey>& keys, int columns, ErrorStream errorStream) {
    ProgramLines lines(program, args, environment);
    TerminalRun run;
    Terminal terminal(columns);
    tcgetattr(terminal.theirs, &run.before);
    const std::string outPath = folder + "/.stdout";
    const std::string errPath = folder + "/.stderr";
    const int out = OpenOutput(outPath);
    const int err = errorStream == ErrorStream::File ? OpenOutput(errPath) : -1;
    // The terminal becomes the program's controlling terminal, in a session
    // of its own, so that Ctrl-C typed on it interrupts the program as it
    // would a user's.
    const pid_t pid = fork();
    if (pid == 0) {
        // Only a session leader without a controlling terminal can take one, so setsid comes
        // first.
        if (setsid() < 0 || ioctl(terminal.theirs, TIOCSCTTY, 0) < 0) _exit(127);
        ExecOnTerminal(lines, terminal.theirs, out, err, folder);
    }
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    if (pid < 0) {
        close(terminal.theirs);
        close(terminal.ours);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));
    }
    TerminalDrain drain(terminal.ours);
    Type(terminal.ours, pid, keys);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The order matters: settings are read while this side is still open, closing it lets the
    // drain finish, and the drain's own descriptor is closed only after its thread has ended.
    tcgetattr(terminal.theirs, &run.after);
    close(terminal.theirs);
    run.terminal = drain.Finish();
    close(terminal.ours);
    run.result.status = StatusOf(status);
    run.result.out = TakeText(outPath);
    run.result.err = errorStream == ErrorStream::File ? TakeText(errPath) : run.terminal;
    return run;
}

StoppedJobRun RunAsStoppedJob(const std::string& program, const std::vector<std::string>& args,
                              const std::string& folder,
                              const std::map<std::string, std::string>& environment, int stopAfter,
                              const std::vector<TypedKey>& keys, int columns) {
    ProgramLines lines(program, args, environment);
    StoppedJobRun job;
    Terminal terminal(columns);
    tcgetattr(terminal.theirs, &job.run.before);
    const std::string outPath = folder + "/.stdout";
    const int out = OpenOutput(outPath);
    int toShell[2];
    int fromShell[2];
    if (pipe2(toShell, O_CLOEXEC) != 0 || pipe2(fromShell, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    // The shell: the session's leader, which keeps the terminal between its
    // job's turns, reports the job's stops ('S') and its end ('E' and the
    // status), and continues it in the foreground on 'f'.
    const pid_t shell = fork();
    if (shell == 0) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        // A process outside the foreground may set it only with SIGTTOU ignored.
        if (setsid() < 0 || ioctl(terminal.theirs, TIOCSCTTY, 0) < 0 ||
            sigaction(SIGTTOU, &ignore, nullptr) < 0) {
            _exit(127);
        }
        const pid_t jobPid = fork();
        if (jobPid == 0) {
            // Job and shell both set the group and the foreground, so it is in place whichever of
            // them runs first after the fork.
            setpgid(0, 0);
            tcsetpgrp(terminal.theirs, getpid());
            // An ignored signal stays ignored across execve, so the default is restored before the
            // program starts.
            sigaction(SIGTTOU, &byDefault, nullptr);
            ExecOnTerminal(lines, terminal.theirs, out, -1, folder);
        }
        setpgid(jobPid, jobPid);
        tcsetpgrp(terminal.theirs, jobPid);
        for (;;) {
            int status = 0;
            // WUNTRACED makes the wait return for a stop as well as for an end.
            if (waitpid(jobPid, &status, WUNTRACED) < 0) {
                if (errno == EINTR) continue;
                _exit(127);
            }
            if (WIFSTOPPED(status)) {
                tcsetpgrp(terminal.theirs, getpgrp());
                char command = 0;
                if (write(fromShell[1], "S", 1) != 1 || read(toShell[0], &command, 1) != 1)
                    _exit(127);
                // Foreground first, then SIGCONT: a job continued in the background would be
                // stopped again as soon as it read the terminal. The negative pid reaches the
                // whole group.
                tcsetpgrp(terminal.theirs, jobPid);
                kill(-jobPid, SIGCONT);
                continue;
            }
            const char end[2] = {'E', static_cast<char>(StatusOf(status))};
            _exit(write(fromShell[1], end, 2) == 2 ? 0 : 127);
        }
    }
    close(toShell[0]);
    // With this copy closed, a shell that dies shows as end of file on fromShell[0] instead of a
    // wait for the full timeout.
    close(fromShell[1]);
    if (out >= 0) close(out);
    if (shell < 0) {
        close(terminal.theirs);
        close(terminal.ours);
        throw std::runtime_error("cannot start a shell: " + std::string(std::strerror(errno)));
    }
    TerminalDrain drain(terminal.ours);
    // False after 120 seconds without a report, or when the shell has gone and the read returns 0.
    auto fromTheShell = [&](char* bytes, size_t size) {
        pollfd ready{fromShell[0], POLLIN, 0};
        return poll(&ready, 1, 120 * 1000) == 1 && read(fromShell[0], bytes, size) > 0;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(stopAfter));
    char report[2] = {};
    // The byte is Ctrl-Z; the terminal turns it into SIGTSTP for the foreground group while its
    // signal keys are enabled.
    if (write(terminal.ours, "\x1a", 1) == 1 && fromTheShell(report, 1) && report[0] == 'S') {
        job.stopped = true;
        // The shell now waits for 'f', so the job stays stopped while its settings and the text so
        // far are sampled.
        tcgetattr(terminal.theirs, &job.whileStopped);
        job.shownBeforeContinue = drain.Size();
        if (write(toShell[1], "f", 1) == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            tcgetattr(terminal.theirs, &job.afterContinue);
            // The test knows the shell's pid but not the job's, so 0 is passed: a key with a
            // signal only spends its delay.
            Type(terminal.ours, 0, keys);
            fromTheShell(report, 2);
        }
    }
    close(toShell[1]);  // a shell still waiting for 'f' ends
    int status = 0;
    while (waitpid(shell, &status, 0) < 0 && errno == EINTR) {
    }
    close(fromShell[0]);
    tcgetattr(terminal.theirs, &job.run.after);
    close(terminal.theirs);
    job.run.terminal = drain.Finish();
    close(terminal.ours);
    // The cast undoes the trip through char: 130 may arrive as -126 and becomes 130 again. A
    // report still holding 'S' gives -1.
    job.run.result.status = report[0] == 'E' ? static_cast<unsigned char>(report[1]) : -1;
    job.run.result.out = TakeText(outPath);
    job.run.result.err = job.run.terminal;
    return job;
}

}  // namespace tavik::test
