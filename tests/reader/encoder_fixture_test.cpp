// Files from real encoders and a real tagger (tests/data/encoders, made by
// scripts/make-fixtures): what the reader finds against what ffprobe, the
// encoder settings and the tagger say about them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "mp3_reader.h"
#include "test_data.h"

namespace {

using tavik::test::LogCapture;
using tavik::test::ToUtf16;

const std::string kFolder = tavik::test::TestData("encoders/");

struct EncodedFile {
    std::string file;
    DWORD sampleRate;
    int channels;
    BOOL vbr;
    DWORD infoFrame;  // 1 when the encoder put a Xing or Info frame in front
    DWORD packets;    // ffprobe's audio packets: every frame but that one
    DWORD durationMs;
    DWORD audioBegin;
    DWORD audioEnd;
    std::string title;
    std::string artist;
};

void PrintTo(const EncodedFile& f, std::ostream* out) {
    *out << f.file;
}

std::vector<EncodedFile> ReadExpected() {
    std::ifstream table(kFolder + "expected.tsv");
    std::vector<EncodedFile> files;
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream row(line);
        std::vector<std::string> cells;
        std::string cell;
        while (std::getline(row, cell, '\t')) cells.push_back(cell);
        cells.resize(11);
        const auto number = [](const std::string& text) {
            return static_cast<DWORD>(std::stoul(text));
        };
        files.push_back({cells[0], number(cells[1]), std::stoi(cells[2]), std::stoi(cells[3]),
                         number(cells[4]), number(cells[5]), number(cells[6]), number(cells[7]),
                         number(cells[8]), cells[9], cells[10]});
    }
    return files;
}

std::string Text(LPCWSTR text) {
    return tavik::test::ToUtf8(tavik::test::AsUtf16(text));
}

class EncoderFixture : public ::testing::TestWithParam<EncodedFile> {
  protected:
    void SetUp() override {
        const std::u16string path = ToUtf16(kFolder + GetParam().file);
        ASSERT_EQ(m_reader.LoadFile(tavik::test::AsWide<WCHAR>(path).c_str()), 1);
    }

    LogCapture m_log;
    CMP3Reader m_reader;
};

TEST_P(EncoderFixture, LayoutFormatAndTagsMatch) {
    const EncodedFile& f = GetParam();
    EXPECT_EQ(m_reader.m_nlBegin, f.audioBegin);
    EXPECT_EQ(m_reader.m_nlEnd, f.audioEnd);
    EXPECT_EQ(m_reader.m_nSampleRate, f.sampleRate);
    EXPECT_EQ(m_reader.m_b44kHz, f.sampleRate == 44100 ? 1 : 0);
    EXPECT_EQ(m_reader.m_nHeadMode == 8, f.channels == 1);
    EXPECT_EQ(m_reader.m_bVBR, f.vbr);
    EXPECT_EQ(Text(m_reader.GetTitle()), f.title);
    EXPECT_EQ(Text(m_reader.GetArtist()), f.artist);
}

// The estimates land within two frames of ffprobe's count and duration.
TEST_P(EncoderFixture, FrameCountAndDurationAreCloseToFfprobe) {
    const EncodedFile& f = GetParam();
    const DWORD frames = f.packets + f.infoFrame;
    const double frameMs = 1000.0 * m_reader.m_nFrameSamples / f.sampleRate;
    EXPECT_NEAR(m_reader.m_nFrameCount, frames, 2.0);
    EXPECT_NEAR(m_reader.m_nDuration, f.durationMs, 2 * frameMs);
    EXPECT_NEAR(m_reader.m_nFrameDuration, frameMs, 1.0);
}

// Delivery from the start finds every frame ffprobe found, and a seek to the
// middle lands where the delivery found that frame.
TEST_P(EncoderFixture, EveryFrameIsDeliveredAndSeekingAgreesWithDelivery) {
    const EncodedFile& f = GetParam();
    std::vector<LONG> positions;
    std::vector<BYTE> frame(2000);
    LONG afterLastFrame = 0;
    ASSERT_EQ(m_reader.SeekToFrame(0), 1);
    while (m_reader.ReadFrameHeader()) {
        positions.push_back(m_reader.TellFile());
        DWORD size = 0;
        m_reader.GetFrameSize(&size);
        ASSERT_EQ(m_reader.ReadFrameData(frame.data(), &size), static_cast<int>(size));
        afterLastFrame = m_reader.TellFile();
    }
    EXPECT_EQ(positions.size(), f.packets + f.infoFrame);
    EXPECT_EQ(afterLastFrame, static_cast<LONG>(f.audioEnd));

    DWORD time = m_reader.m_nDuration / 2;
    DWORD index = 0;
    m_reader.TimeToFrameIndex(&time, &index);
    ASSERT_LT(index, positions.size());
    ASSERT_EQ(m_reader.SeekToFrame(index), 1);
    EXPECT_EQ(m_reader.TellFile(), positions[index]);
    EXPECT_EQ(static_cast<LONG>(m_reader.m_pFramePos[index]), positions[index]);
}

// Read exactly, the Xing or Info frame is left out: the count and the frames
// delivered are ffprobe's packets, and the duration is ffprobe's.
TEST_P(EncoderFixture, ReadExactlyTheFramesAreFfprobesPackets) {
    const EncodedFile& f = GetParam();
    LogCapture log;
    CMP3Reader exact;
    exact.m_bExactLayout = 1;
    const std::u16string path = ToUtf16(kFolder + f.file);
    ASSERT_EQ(exact.LoadFile(tavik::test::AsWide<WCHAR>(path).c_str()), 1);
    EXPECT_EQ(exact.m_nFrameCount, f.packets);
    EXPECT_EQ(exact.m_nDuration, f.durationMs);
    EXPECT_EQ(exact.m_nlEnd, f.audioEnd);
    std::vector<BYTE> frame(2000);
    DWORD delivered = 0;
    LONG first = -1;
    while (exact.ReadFrameHeader()) {
        if (first < 0) first = exact.TellFile();
        DWORD size = 0;
        exact.GetFrameSize(&size);
        ASSERT_EQ(exact.ReadFrameData(frame.data(), &size), static_cast<int>(size));
        ++delivered;
    }
    EXPECT_EQ(delivered, f.packets);
    EXPECT_EQ(static_cast<LONG>(exact.m_nlBegin), first);
    // The default reading's frame 1 is the exact reading's frame 0.
    ASSERT_EQ(m_reader.SeekToFrame(f.infoFrame), 1);
    EXPECT_EQ(m_reader.TellFile(), first);
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncoderFixture, ::testing::ValuesIn(ReadExpected()),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
