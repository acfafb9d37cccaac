// The reader's costs that must not grow with the file: loading a 1-minute
// and a 2-hour file, the frame walk of a cold seek to the end of a 2-hour
// file, and a seek back into the part the index already knows.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "mp3_reader.h"
#include "mpeg_builder.h"

namespace {

using tavik::test::Bytes;
using tavik::test::Frame;
using tavik::test::FrameSpec;

constexpr int kOneMinute = 1;
constexpr int kTwoHours = 120;

// A temporary file of 128 kbit/s 44.1 kHz frames, padded as an encoder pads
// them to keep the rate, for the given number of minutes.
class StreamFile {
  public:
    static const StreamFile& OfMinutes(int minutes) {
        static std::map<int, std::unique_ptr<StreamFile>> files;
        auto& file = files[minutes];
        if (!file) file.reset(new StreamFile(minutes));
        return *file;
    }

    ~StreamFile() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }

    std::u16string WidePath() const {
        const std::string narrow = m_path.string();
        return std::u16string(narrow.begin(), narrow.end());  // the temporary folder is ASCII
    }
    DWORD Frames() const { return m_frames; }

  private:
    explicit StreamFile(int minutes)
        : m_path(std::filesystem::temp_directory_path() /
                 ("reader-bench-" + std::to_string(getpid()) + "-" + std::to_string(minutes) +
                  ".mp3")),
          m_frames(static_cast<DWORD>(minutes * 60ull * 44100 / 1152)) {
        const Bytes plain = Frame(FrameSpec{});
        const Bytes padded = Frame(FrameSpec{.padding = true});
        std::ofstream out(m_path, std::ios::binary);
        // 144 * 128000 / 44100 = 417.96 bytes: 96 of every 100 frames carry padding.
        for (DWORD i = 0; i < m_frames; ++i) {
            const Bytes& frame = (i * 96 / 100 != (i + 1) * 96 / 100) ? padded : plain;
            out.write(reinterpret_cast<const char*>(frame.data()),
                      static_cast<std::streamsize>(frame.size()));
        }
    }

    std::filesystem::path m_path;
    DWORD m_frames;
};

void BM_LoadFile(benchmark::State& state) {
    const StreamFile& file = StreamFile::OfMinutes(static_cast<int>(state.range(0)));
    const std::u16string path = file.WidePath();
    for (auto _ : state) {
        CMP3Reader reader;
        if (reader.LoadFile(path.c_str()) != 1) state.SkipWithError("load failed");
    }
    state.SetLabel(std::to_string(file.Frames()) + " frames");
}
BENCHMARK(BM_LoadFile)
    ->ArgName("minutes")
    ->Arg(kOneMinute)
    ->Arg(kTwoHours)
    ->Unit(benchmark::kMicrosecond);

// A fresh reader each time: no frame position is known, so the seek walks
// every header from the first frame to the one before the end.
void BM_ColdSeekToEnd(benchmark::State& state) {
    const StreamFile& file = StreamFile::OfMinutes(kTwoHours);
    const std::u16string path = file.WidePath();
    std::int64_t walked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto reader = std::make_unique<CMP3Reader>();
        if (reader->LoadFile(path.c_str()) != 1) state.SkipWithError("load failed");
        const DWORD target = reader->m_nFrameCount - 2;
        state.ResumeTiming();
        if (reader->SeekToFrame(target) != 1) state.SkipWithError("walk failed");
        state.PauseTiming();
        walked += target;
        reader.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(walked);
    state.SetLabel("frames walked");
}
BENCHMARK(BM_ColdSeekToEnd)->Unit(benchmark::kMillisecond);

// After one walk to the end every position is known: seeking back is one seek.
void BM_SeekBackIntoIndex(benchmark::State& state) {
    const StreamFile& file = StreamFile::OfMinutes(kTwoHours);
    const std::u16string path = file.WidePath();
    CMP3Reader reader;
    if (reader.LoadFile(path.c_str()) != 1 || reader.SeekToFrame(reader.m_nFrameCount - 2) != 1) {
        state.SkipWithError("set-up failed");
        return;
    }
    const DWORD known = reader.m_nFrameCount - 2;
    DWORD index = 1;
    for (auto _ : state) {
        index = (index * 7919 + 13) % known + 1;  // spread over the whole file
        benchmark::DoNotOptimize(reader.SeekToFrame(index));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("seeks");
}
BENCHMARK(BM_SeekBackIntoIndex);

}  // namespace
