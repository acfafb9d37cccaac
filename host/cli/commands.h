// The commands of `tavik`; each returns the exit status.
#pragma once

#include <windows.h>

#include <string>

#include "arguments.h"

namespace tavik::cli {

int RunInfo(const Options& options);
int RunPlay(const Options& options);
int RunRegistration(const Options& options);
int RunVersion();

// A command line that cannot be run: the complaint, then where help is.
// Returns the usage exit status.
int ReportUsageError(Command command, const std::string& complaint);

// The line every file-level failure gets on stderr:
// "tavik: FILE: REASON (0xHHHHHHHH)".
void ReportFileError(const std::string& file, const std::string& reason, HRESULT hr);

}  // namespace tavik::cli
