#include "terminal_run.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tavik::test {

TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder,
                          const std::map<std::string, std::string>& environment,
                          const std::vector<TypedKey>& keys, int columns) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (environment.count(variable.substr(0, variable.find('='))) == 0)
            variables.push_back(variable);
    }
    for (const auto& [name, value] : environment) {
        if (!value.empty()) variables.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = ProgramLine(program);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    TerminalRun run;
    int terminal = -1;
    int side = -1;
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    if (openpty(&terminal, &side, nullptr, nullptr, &size) != 0)
        throw std::runtime_error(std::string("cannot open a terminal: ") + std::strerror(errno));
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    fcntl(side, F_SETFD, FD_CLOEXEC);
    tcgetattr(side, &run.before);
    const std::string outPath = folder + "/.stdout";
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The terminal becomes the program's controlling terminal, in a session
    // of its own, so that Ctrl-C typed on it interrupts the program as it
    // would a user's. Only async-signal-safe calls between fork and exec.
    const pid_t pid = fork();
    if (pid == 0) {
        if (setsid() < 0 || ioctl(side, TIOCSCTTY, 0) < 0 || dup2(side, 0) < 0 ||
            dup2(out, 1) < 0 || dup2(side, 2) < 0 || chdir(folder.c_str()) < 0) {
            _exit(127);
        }
        execve(argStrings.front().c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (out >= 0) close(out);
    if (pid < 0) {
        close(side);
        close(terminal);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));
    }
    std::thread drain([&] {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got > 0) {
                run.result.err.append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                return;  // EIO once every writer's side is closed
            }
        }
    });
    for (const TypedKey& key : keys) {
        std::this_thread::sleep_for(std::chrono::milliseconds(key.afterMilliseconds));
        if (key.signal != 0) {
            kill(pid, key.signal);
        } else if (write(terminal, key.bytes.data(), key.bytes.size()) < 0) {
            break;
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    tcgetattr(side, &run.after);
    close(side);
    drain.join();
    close(terminal);
    run.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(outPath, std::ios::binary);
    run.result.out = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    unlink(outPath.c_str());
    return run;
}

}  // namespace tavik::test
