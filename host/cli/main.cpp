// tavik: loads, inspects and plays MPEG audio files through the Kestrow Tavik
// Source Filter, reached only through COM, as a player reaches it.
#include <objbase.h>

#include <cstdio>

#include "arguments.h"
#include "commands.h"
#include "exit_status.h"
#include "status_line.h"

namespace {

// The default branch takes the registration commands; main has answered Help and Version before it
// gets here.
int Run(const tavik::cli::Options& options) {
    using tavik::cli::Command;
    switch (options.command) {
        case Command::Info:
            return tavik::cli::RunInfo(options);
        case Command::Play:
            return tavik::cli::RunPlay(options);
        default:
            return tavik::cli::RunRegistration(options);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavik::cli;
    const ParsedArguments parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    const Options& options = parsed.options;
    // Usage errors, help and version are dealt with before COM starts, so they work where COM
    // cannot.
    if (!parsed.error.empty()) return ReportUsageError(options.command, parsed.error);
    if (options.command == Command::Help) {
        std::fputs(HelpText(options.helpFor).c_str(), stdout);
        return kExitSuccess;
    }
    if (options.command == Command::Version) return RunVersion();
    if (options.log) ShowDiagnosticLog();
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        std::fprintf(stderr, "tavik: COM cannot start\n");
        return kExitFailure;
    }
    // The command's COM objects must be released before CoUninitialize. Play keeps its graph in a
    // local variable, so the graph is gone by the time Run returns.
    const int status = Run(options);
    CoUninitialize();
    return status;
}
