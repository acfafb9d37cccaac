// The host's committed test files and the corpus beside the project.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::test {

std::string HostFixture(const std::string& name);  // tests/data/host/NAME
std::string CorpusFile(const std::string& name);   // the shared corpus
bool CorpusPresent();
// A file's name as a test's name: letters and digits kept, the rest '_'.
std::string TestNameOf(const std::string& file);

// A new empty folder that no other test process shares; the caller removes it.
std::string NewTempFolder(const std::string& prefix);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The bytes between a leading ID3v2 tag and a trailing ID3v1 tag.
std::vector<uint8_t> AudioBytes(const std::vector<uint8_t>& file);

}  // namespace tavik::test
