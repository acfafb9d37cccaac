// Where the tests' files are: those committed under tests/data, and the
// shared corpus of real files beside the project, which may be absent.
#pragma once

#include <string>

namespace tavik::test {

// tests/data/RELATIVE, e.g. TestData("tags/eyed3-v11.mp3").
std::string TestData(const std::string& relative);

std::string CorpusFolder();
std::string CorpusFile(const std::string& name);
// False when the corpus folder is absent; tests that read it then skip.
bool CorpusPresent();

}  // namespace tavik::test
