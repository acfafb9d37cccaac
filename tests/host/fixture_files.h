// The host's committed test files, and helpers for the files its tests write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_data.h"

namespace tavik::test {

std::string HostFixture(const std::string& name);  // tests/data/host/NAME
// A file's name as a test's name: letters and digits kept, the rest '_'.
std::string TestNameOf(const std::string& file);

// A new empty folder that no other test process shares; the caller removes it.
std::string NewTempFolder(const std::string& prefix);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The bytes between a leading ID3v2 tag and a trailing ID3v1 tag.
std::vector<uint8_t> AudioBytes(const std::vector<uint8_t>& file);

}  // namespace tavik::test
