// The modules that come with the command, found where it was installed or
// built with them.
#pragma once

#include <string>

namespace tavik::cli {

// `fileName` next to the executable, else in the module folder of the
// installed layout (relative to the executable), else, for the build tree's
// own command only, `buildPath`; empty when none exists.
std::string FindCommandModule(const std::string& fileName, const std::string& buildPath);

}  // namespace tavik::cli
