// The default reading of every file the suite has, and of the corpus when it
// is there, against the table recorded before the exact layout existed: the
// load's result, where the audio begins and ends, the frame count, the
// durations, the VBR flag, and the frame index after a seek walk to the
// last frame but one. Reading with the setting off must keep them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "mp3_reader.h"
#include "test_data.h"

namespace {

namespace fs = std::filesystem;
using tavik::test::ToUtf16;

// name -> the files, named by their folder: data/... or corpus/...
std::map<std::string, fs::path> Files() {
    std::map<std::string, fs::path> files;
    const fs::path data = tavik::test::TestData("");
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (entry.is_regular_file() && entry.path().extension() == ".mp3") {
            files["data/" + fs::relative(entry.path(), data).generic_string()] = entry.path();
        }
    }
    if (tavik::test::CorpusPresent()) {
        for (const auto& entry : fs::directory_iterator(tavik::test::CorpusFolder())) {
            if (entry.is_regular_file() && entry.path().filename() != "MANIFEST.tsv") {
                files["corpus/" + entry.path().filename().string()] = entry.path();
            }
        }
    }
    return files;
}

// FNV-1a over the index entries.
unsigned long long IndexHash(const CMP3Reader& reader) {
    unsigned long long hash = 1469598103934665603ull;
    for (DWORD i = 0; i < reader.m_nFrameCount; ++i) {
        for (int b = 0; b < 4; ++b) {
            hash = (hash ^ ((reader.m_pFramePos[i] >> (8 * b)) & 0xFF)) * 1099511628211ull;
        }
    }
    return hash;
}

std::string Reading(const std::string& name, const fs::path& path) {
    tavik::test::LogCapture log;
    CMP3Reader reader;
    const auto wide = tavik::test::AsWide<WCHAR>(ToUtf16(path.string()));
    std::ostringstream row;
    const int result = reader.LoadFile(wide.c_str());
    row << name << '\t' << result;
    if (result == kReaderOk) {
        const DWORD target = reader.m_nFrameCount >= 3 ? reader.m_nFrameCount - 2 : 0;
        const int walked = reader.SeekToFrame(target);
        row << '\t' << reader.m_nlBegin << '\t' << reader.m_nlEnd << '\t' << reader.m_nFrameCount
            << '\t' << reader.m_nDuration << '\t' << reader.m_nFrameDuration << '\t'
            << reader.m_bVBR << '\t' << walked << '\t' << std::hex << IndexHash(reader);
    }
    return row.str();
}

std::map<std::string, std::string> Recorded() {
    std::ifstream table(tavik::test::TestData("layout/default_reading.tsv"));
    std::map<std::string, std::string> rows;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        rows[line.substr(0, line.find('\t'))] = line;
    }
    return rows;
}

TEST(DefaultReading, EveryFileReadsAsRecorded) {
    const std::map<std::string, std::string> recorded = Recorded();
    ASSERT_FALSE(recorded.empty());
    std::string actual;
    bool differs = false;
    for (const auto& [name, path] : Files()) {
        const std::string row = Reading(name, path);
        actual += row + "\n";
        const auto found = recorded.find(name);
        if (found == recorded.end()) {
            // A file added since the table was recorded has no earlier reading.
            std::printf("not recorded: %s\n", row.c_str());
            continue;
        }
        EXPECT_EQ(row, found->second);
        differs = differs || row != found->second;
    }
    if (differs) ADD_FAILURE() << "read now:\n" << actual;
}

}  // namespace
