// Every third-party file of the shared corpus either loads or is rejected
// with a result code; a loaded one is then streamed and sought through like
// the pin does, so that the sanitizers see every path a real file takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log_capture.h"
#include "mp3_reader.h"
#include "test_data.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(tavik::test::CorpusFolder())) {
        if (entry.is_regular_file() && entry.path().filename() != "MANIFEST.tsv")
            files.push_back(entry.path());
    }
    return files;
}

// Delivers frames from the start as the pin does, until the stream ends.
DWORD DeliverAll(CMP3Reader& reader, DWORD limit) {
    std::vector<BYTE> frame(4096);
    DWORD delivered = 0;
    while (delivered < limit && reader.ReadFrameHeader()) {
        DWORD size = 0;
        reader.GetFrameSize(&size);
        reader.RecordFramePos(delivered);
        if (reader.ReadFrameData(frame.data(), &size) < 1) break;
        ++delivered;
    }
    return delivered;
}

// Read as always, and with the exact layout.
class Corpus : public ::testing::TestWithParam<BOOL> {};

TEST_P(Corpus, EveryFileLoadsOrIsRejectedWithAResultCode) {
    if (!tavik::test::CorpusPresent())
        GTEST_SKIP() << "no corpus at " << tavik::test::CorpusFolder();
    const std::vector<fs::path> files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        tavik::test::LogCapture log;
        CMP3Reader reader;
        reader.m_bExactLayout = GetParam();
        const auto widePath = tavik::test::AsWide<WCHAR>(tavik::test::ToUtf16(path.string()));
        const int result = reader.LoadFile(widePath.c_str());
        ASSERT_TRUE(result == 1 || result == -102) << result;
        if (result != 1) {
            EXPECT_EQ(reader.m_pFile, nullptr);
            EXPECT_EQ(log.Lines().back(), "-fclose()");
            continue;
        }
        EXPECT_LT(reader.m_nlBegin, reader.m_nlEnd);
        EXPECT_LE(reader.m_nlEnd, fs::file_size(path));
        ASSERT_GT(reader.m_nFrameCount, 0u);
        ASSERT_NE(reader.m_pFramePos, nullptr);
        EXPECT_EQ(reader.TellFile(), static_cast<LONG>(reader.m_nlBegin));

        // A frame holds at least 24 bytes: no stream has more frames than that.
        const DWORD limit = static_cast<DWORD>(fs::file_size(path) / 24 + 1);
        EXPECT_GT(DeliverAll(reader, limit), 0u);

        const DWORD last = reader.m_nFrameCount - 1;
        for (DWORD index : {last / 2, last, last + 5, DWORD{0}}) {
            // Positioned at the frame, or where the audio ended before it.
            if (reader.SeekToFrame(index) == 1 && index < last) {
                const DWORD entry = reader.m_pFramePos[index];
                EXPECT_TRUE(static_cast<LONG>(entry) == reader.TellFile() ||
                            entry == reader.m_nlEnd)
                    << index;
            }
        }
        DWORD time = reader.m_nDuration / 3;
        DWORD index = 0;
        reader.TimeToFrameIndex(&time, &index);
        EXPECT_LE(index, last);
        EXPECT_LE(time, reader.m_nDuration);
        reader.SeekToFrame(index);
        EXPECT_EQ(reader.SeekToBegin(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Readings, Corpus, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Exact" : "Default"; });

}  // namespace
