/*
 * Joins compile-time folder macros with relative names by "/"; CorpusPresent alone asks the file
 * system, and needs a directory, not a file.
 */
#include "test_data.h"

#include <filesystem>

namespace tavik::test {

std::string TestData(const std::string& relative) {
    return std::string(TAVIK_TESTDATA_DIR) + "/" + relative;
}

std::string CorpusFolder() {
    return TAVIK_CORPUS_DIR;
}

std::string CorpusFile(const std::string& name) {
    return CorpusFolder() + "/" + name;
}

bool CorpusPresent() {
    return std::filesystem::is_directory(CorpusFolder());
}

}  // namespace tavik::test
