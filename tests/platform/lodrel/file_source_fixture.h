// The file routine table, owned handles, scratch folders and corpus paths
// shared by the file-source library's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include <windows.h>
#include <lodrel.h>

#include "log_capture.h"
#include "test_data.h"

namespace tavik::test {

inline FileSourceOps LoadFileSourceOps() {
    FileSourceOps ops{};
    SetupFileSourcePointers(&ops, 4);
    return ops;
}

// A path as the open routine takes it: the platform's wide text.
using WidePathText = std::basic_string<WCHAR>;

inline WidePathText WidePath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return AsWide<WCHAR>(ToUtf16(std::string(utf8.begin(), utf8.end())));
}

// A handle from the table's open routine, closed through the table when it goes.
class OwnedSourceFile {
  public:
    OwnedSourceFile(const FileSourceOps& ops, const WidePathText& path, const char* mode = "rb")
        : m_ops(ops), m_file(ops.pfnOpen(path.c_str(), mode)) {}
    ~OwnedSourceFile() {
        if (m_file != nullptr) {
            m_ops.pfnClose(m_file);
        }
    }
    OwnedSourceFile(const OwnedSourceFile&) = delete;
    OwnedSourceFile& operator=(const OwnedSourceFile&) = delete;

    LODREL_FILE get() const { return m_file; }

  private:
    FileSourceOps m_ops;
    LODREL_FILE m_file;
};

// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchFolder {
  public:
    // A random name that nobody holds yet: create_directory tells, atomically.
    ScratchFolder() {
        std::random_device random;
        for (int attempt = 0; attempt < 16 && m_path.empty(); ++attempt) {
            const std::filesystem::path candidate =
                std::filesystem::temp_directory_path() / ("lodrel-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                m_path = candidate;
            }
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!m_path.empty()) {
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

#define SKIP_WITHOUT_CORPUS()                                               \
    if (!CorpusPresent()) {                                                 \
        GTEST_SKIP() << "corpus folder " << CorpusFolder() << " is absent"; \
    }

}  // namespace tavik::test
