// Loading with the exact layout: an hour of VBR without a Xing frame, whose
// load walks every header and fills the frame index, against the default
// load of the same file, which averages the first 1200 frames. The file is
// generated once per process and removed at exit.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "file_ops_probe.h"
#include "mp3_reader.h"
#include "mpeg_builder.h"

namespace {

using tavik::test::Bytes;
using tavik::test::Frame;
using tavik::test::FrameSpec;

constexpr DWORD kHourOfFrames = 3600ull * 44100 / 1152;

// 44.1 kHz frames of bitrates from 96 to 320 kbit/s, as a VBR encoder's
// choices go: the sizes vary from frame to frame.
class HourOfVbr {
  public:
    HourOfVbr()
        : m_path(std::filesystem::temp_directory_path() /
                 ("exact-bench-" + std::to_string(getpid()) + "-vbr-hour.mp3")) {
        const std::uint32_t rates[] = {96, 112, 128, 160, 192, 128, 256, 320, 160, 224};
        std::vector<Bytes> frames;
        for (const std::uint32_t kbps : rates) frames.push_back(Frame(FrameSpec{.kbps = kbps}));
        std::ofstream out(m_path, std::ios::binary);
        std::uint32_t pick = 1;
        for (DWORD i = 0; i < kHourOfFrames; ++i) {
            pick = pick * 1103515245u + 12345u;
            const Bytes& frame = frames[(pick >> 16) % frames.size()];
            out.write(reinterpret_cast<const char*>(frame.data()),
                      static_cast<std::streamsize>(frame.size()));
        }
    }
    ~HourOfVbr() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    std::u16string WidePath() const {
        const std::string narrow = m_path.string();
        return std::u16string(narrow.begin(), narrow.end());  // the temporary folder is ASCII
    }

  private:
    std::filesystem::path m_path;
};

const HourOfVbr& File() {
    static const HourOfVbr file;
    return file;
}

void BM_LoadHourOfVbr(benchmark::State& state) {
    const BOOL exact = static_cast<BOOL>(state.range(0));
    const std::u16string path = File().WidePath();
    DWORD frames = 0;
    for (auto _ : state) {
        CMP3Reader reader;
        reader.m_bExactLayout = exact;
        if (reader.LoadFile(path.c_str()) != 1) state.SkipWithError("load failed");
        frames = reader.m_nFrameCount;
    }
    // One more load, untimed, through counting routines.
    CMP3Reader reader;
    reader.m_bExactLayout = exact;
    tavik::test::FileOpsProbe probe(reader);
    if (reader.LoadFile(path.c_str()) == 1) {
        state.counters["file calls/frame"] = static_cast<double>(probe.Calls()) / kHourOfFrames;
    }
    state.counters["frames"] = frames;
    state.SetLabel(exact ? "exact: every header walked" : "default: 1200 frames averaged");
}
BENCHMARK(BM_LoadHourOfVbr)->ArgName("exact")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
