// The lines on stderr that say what went wrong, shared by every command.
#include <csignal>
#include <cstdio>

#include "commands.h"
#include "exit_status.h"
#include "hresult_text.h"
#include "wide_text.h"

namespace tavik::cli {

// Prints the complaint and a hint, and returns the status so that a caller can end with it
// directly.
int ReportUsageError(Command command, const std::string& complaint) {
    std::fprintf(stderr, "tavik: %s\n", complaint.c_str());
    const bool known = command != Command::Usage && command != Command::Help;
    // A complaint about play ends with "Try 'tavik play --help'."; Usage and Help get the plain
    // "tavik --help". The temporary string lives until the call returns, so its c_str() stays
    // valid.
    std::fprintf(stderr, "Try 'tavik %s--help'.\n",
                 known ? (std::string(CommandName(command)) + " ").c_str() : "");
    return kExitUsage;
}

void ReportFileError(const std::string& file, const std::string& reason, HRESULT hr) {
    std::fprintf(stderr, "tavik: %s: %s (%s)\n", ShownFileName(file).c_str(), reason.c_str(),
                 HresultHex(hr).c_str());
}

// Signals without a case of their own are told by number: 10 gives "interrupted by signal 10".
std::string InterruptionText(int signal) {
    switch (signal) {
        case SIGINT:
            return "interrupted";
        case SIGPIPE:
            return "interrupted: the output pipe was closed";
        case SIGTERM:
            return "interrupted by SIGTERM";
        case SIGHUP:
            return "interrupted by SIGHUP";
        case SIGQUIT:
            return "interrupted by SIGQUIT";
        default:
            return "interrupted by signal " + std::to_string(signal);
    }
}

}  // namespace tavik::cli
