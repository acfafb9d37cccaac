// Why the filter could not open a file, as far as the command can tell from
// the file's name and status. It never opens the file: opening a named pipe
// without a writer would wait for one.
#pragma once

#include <string>

namespace tavik::cli {

// The reason in words ("No such file or directory", "not a regular file (a
// named pipe)", ...), or empty when nothing is wrong that the command can see.
std::string OpenFailureReason(const std::string& path);

}  // namespace tavik::cli
