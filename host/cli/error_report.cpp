// The lines on stderr that say what went wrong, shared by every command.
#include <cstdio>

#include "commands.h"
#include "exit_status.h"
#include "hresult_text.h"

namespace tavik::cli {

int ReportUsageError(Command command, const std::string& complaint) {
    std::fprintf(stderr, "tavik: %s\n", complaint.c_str());
    const bool known = command != Command::Usage && command != Command::Help;
    std::fprintf(stderr, "Try 'tavik %s--help'.\n",
                 known ? (std::string(CommandName(command)) + " ").c_str() : "");
    return kExitUsage;
}

void ReportFileError(const std::string& file, const std::string& reason, HRESULT hr) {
    std::fprintf(stderr, "tavik: %s: %s (%s)\n", file.c_str(), reason.c_str(),
                 HresultHex(hr).c_str());
}

}  // namespace tavik::cli
