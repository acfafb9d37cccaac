#include "terminal_run.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
    std::vector<std::string> argStrings{program};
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, side, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, side, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        close(side);
        close(terminal);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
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
        if (write(terminal, key.bytes.data(), key.bytes.size()) < 0) break;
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
