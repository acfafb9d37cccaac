/*
 * Wraps the registry calls so that a test can set up or inspect a key in one line, and manages the
 * files a test leaves on disk. Setup helpers report a failed call as a test failure and carry on,
 * while QueryValue and KeyExists hand the outcome back, since a missing key or value is often what
 * a test expects. Helpers that take a root open and close their own handle; the handle CreateKey
 * returns belongs to the caller.
 */
#include "registry_test_support.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

// Counts the terminator: "Both" is (4 + 1) * 2 = 10 bytes.
std::vector<BYTE> StringData(const std::u16string& text) {
    std::vector<BYTE> data((text.size() + 1) * sizeof(WCHAR));
    std::memcpy(data.data(), text.c_str(), data.size());
    return data;
}

std::vector<BYTE> DwordData(DWORD value) {
    std::vector<BYTE> data(sizeof value);
    std::memcpy(data.data(), &value, sizeof value);
    return data;
}

// Returns null after a failed create, and the caller must close the key otherwise.
HKEY CreateKey(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
}

void SetValue(HKEY key, const std::u16string& name, DWORD type, const std::vector<BYTE>& data) {
    EXPECT_EQ(
        RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
        ERROR_SUCCESS);
}

// The status is that of the first call that failed. If the open or the size query fails, data
// stays empty.
QueriedValue QueryValue(HKEY root, const std::u16string& path, const std::u16string& name) {
    QueriedValue value{ERROR_SUCCESS, REG_NONE, {}};
    HKEY key = nullptr;
    value.status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
    if (value.status != ERROR_SUCCESS) return value;
    DWORD size = 0;
    value.status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
    if (value.status == ERROR_SUCCESS) {
        value.data.resize(size);
        // For an empty value data() may be null, which turns this into a second size query that
        // succeeds as well.
        value.status =
            RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &size);
    }
    RegCloseKey(key);
    return value;
}

bool KeyExists(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::vector<std::u16string> SubkeyNames(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        // Set anew on each turn, because the call takes the buffer's room here and returns the
        // name's length without the terminator.
        DWORD length = 256;
        const LSTATUS status =
            RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) {
            EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
            return names;
        }
        names.emplace_back(name, length);
    }
}

ScratchFolder::ScratchFolder() {
    static std::atomic<int> count{0};
    // The process id keeps concurrent test programs apart and the counter keeps folders within one
    // program apart. A folder left by an earlier process with the same id is removed first.
    m_path = std::filesystem::temp_directory_path() /
             ("tavik-registry-" + std::to_string(getpid()) + "-" + std::to_string(count++));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

ScratchFolder::~ScratchFolder() {
    // The overload with an error code doesn't throw; an exception leaving a destructor would end
    // the test program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string ReadText(const std::filesystem::path& path) {
    // A file that can't be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the function returns.
    std::ofstream(path, std::ios::binary) << text;
}
