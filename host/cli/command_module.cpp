/*
 * Looks for a module beside the running executable, then in the installed layout, then at the
 * build path, and returns the first regular file.
 */
#include "command_module.h"

#include <filesystem>

#include "filter_module.h"

namespace tavik::cli {

std::string FindCommandModule(const std::string& fileName, const std::string& buildPath) {
    std::error_code ignored;
    // The link gives the executable's real path, even when it was started through a symbolic link.
    // On failure the path is empty, which the next line catches.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    if (fileName.empty() || self.empty()) return "";
    const std::filesystem::path folder = self.parent_path();
    for (const std::filesystem::path& candidate :
         {folder / fileName, (folder / TAVIK_INSTALLED_MODULE_DIR / fileName).lexically_normal()}) {
        if (std::filesystem::is_regular_file(candidate, ignored)) return candidate.string();
    }
    // An installed or copied command never takes a build tree's module.
    if (IsSameFile(self.string(), TAVIK_COMMAND_BUILD_PATH) &&
        std::filesystem::is_regular_file(buildPath, ignored))
        return buildPath;
    return "";
}

}  // namespace tavik::cli
