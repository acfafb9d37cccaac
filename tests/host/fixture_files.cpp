/*
 * Locates, reads and writes the files that tests work on, and strips the tags from MP3 data held
 * in memory. Failures to make a folder, read or write are thrown as std::runtime_error, so callers
 * need not check results.
 */
#include "fixture_files.h"

#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tavik::test {

std::string HostFixture(const std::string& name) {
    return TestData("host/" + name);
}

// GoogleTest allows only such characters in parameterized test names: "a-1.mp3" becomes "a_1_mp3".
// Names differing only in punctuation collide.
std::string TestNameOf(const std::string& file) {
    std::string name = file;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

std::string NewTempFolder(const std::string& prefix) {
    std::string folder = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so `folder` holds the real name afterwards.
    if (mkdtemp(folder.data()) == nullptr)
        throw std::runtime_error("cannot make a folder for " + prefix);
    return folder;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> AudioBytes(const std::vector<uint8_t>& file) {
    size_t begin = 0;
    size_t end = file.size();
    if (file.size() >= 10 && file[0] == 'I' && file[1] == 'D' && file[2] == '3') {
        // The tag's size has seven bits per byte: 0, 0, 2, 1 means 2 * 128 + 1 = 257. It leaves
        // out the ten-byte header and the optional footer, so audio then begins at 267, or 277
        // with a footer.
        const size_t body =
            (size_t(file[6]) << 21) | (size_t(file[7]) << 14) | (size_t(file[8]) << 7) | file[9];
        const bool footer = (file[5] & 0x10) != 0;
        begin = 10 + body + (footer ? 10 : 0);
    }
    // The length test comes first, so the tag's 128 bytes lie wholly after `begin`.
    if (end >= begin + 128 && file[end - 128] == 'T' && file[end - 127] == 'A' &&
        file[end - 126] == 'G') {
        end -= 128;
    }
    return {file.begin() + static_cast<std::ptrdiff_t>(begin),
            file.begin() + static_cast<std::ptrdiff_t>(end)};
}

}  // namespace tavik::test
