// Helpers of the registry tests: keys and values in one call, a private
// store per test, and a scratch folder for registry files.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "pal/registry_store.h"

inline std::u16string Wide(const std::string& text) {
    return tavik::test::ToUtf16(text);
}

// The bytes of a REG_SZ value: the text and its terminator.
std::vector<BYTE> StringData(const std::u16string& text);
std::vector<BYTE> DwordData(DWORD value);

// Creates (or opens) root\path with every access; fails the test otherwise.
HKEY CreateKey(HKEY root, const std::u16string& path);
void SetValue(HKEY key, const std::u16string& name, DWORD type, const std::vector<BYTE>& data);

struct QueriedValue {
    LSTATUS status;
    DWORD type;
    std::vector<BYTE> data;
};
// RegQueryValueExW of root\path's value, asking for the size first.
QueriedValue QueryValue(HKEY root, const std::u16string& path, const std::u16string& name);
bool KeyExists(HKEY root, const std::u16string& path);
// The subkey names in the order RegEnumKeyExW gives them.
std::vector<std::u16string> SubkeyNames(HKEY key);

// Each test starts with an empty registry in memory.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { pal::registry::UseMemory(); }
    void TearDown() override { pal::registry::UseMemory(); }
};

// A folder of its own for each test, removed afterwards.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// Each test starts with an empty registry in a file of its own.
class RegistryFileTest : public RegistryTest {
  protected:
    void SetUp() override {
        RegistryTest::SetUp();
        m_file = m_folder.Path() / "registry";
        pal::registry::UseFile(m_file.string());
    }
    // Reads the file afresh, as another process would at its next open.
    void Reopen() {
        pal::registry::UseMemory();
        pal::registry::UseFile(m_file.string());
    }

    ScratchFolder m_folder;
    std::filesystem::path m_file;
};

std::string ReadText(const std::filesystem::path& path);
void WriteText(const std::filesystem::path& path, const std::string& text);
