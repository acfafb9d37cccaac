// The file routine table, owned handles, scratch folders and corpus paths
// shared by the file-source library's tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <windows.h>
#include <lodrel.h>

#include "log_capture.h"

namespace tavik::test {

inline FileSourceOps LoadFileSourceOps() {
    FileSourceOps ops{};
    SetupFileSourcePointers(&ops, 4);
    return ops;
}

inline std::u16string WidePath(const std::filesystem::path& path) {
    return ToUtf16(path.string());
}

// A handle from the table's open routine, closed through the table when it goes.
class OwnedSourceFile {
  public:
    OwnedSourceFile(const FileSourceOps& ops, const std::u16string& path, const char* mode = "rb")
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
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lodrel-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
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

inline std::filesystem::path CorpusFile(const char* name) {
    return std::filesystem::path(TAVIK_CORPUS_DIR) / name;
}

#define SKIP_WITHOUT_CORPUS()                                                 \
    if (!std::filesystem::is_directory(TAVIK_CORPUS_DIR)) {                   \
        GTEST_SKIP() << "corpus folder " << TAVIK_CORPUS_DIR << " is absent"; \
    }

}  // namespace tavik::test
