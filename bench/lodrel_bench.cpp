// The file-source library on the reader's two hot paths, against plain stdio
// making the same calls: the frame walk of a seek (a header read, a tell and
// a seek to the next frame) and streaming (a header read, a seek back to it,
// a tell and the frame's read).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>
#include <unistd.h>

#include <windows.h>
#include <lodrel.h>

namespace {

// A generated stream of frames with bitrate-like varying sizes, large enough
// that the page cache, not the window, holds most of it.
class FrameFile {
  public:
    // The file is built and written on the first call, before a benchmark's timed loop, then
    // shared by all four benchmarks and removed at exit.
    static const FrameFile& Get() {
        static const FrameFile file;
        return file;
    }

    const std::filesystem::path& path() const { return m_path; }
    const std::vector<LONG>& frameSizes() const { return m_sizes; }

  private:
    static constexpr std::size_t kBytes = 64u << 20;

    FrameFile() {
        m_path = std::filesystem::temp_directory_path() /
                 ("lodrel-bench-" + std::to_string(static_cast<unsigned long>(getpid())) + ".mp3");
        // The fixed seed repeats the same frame sizes from run to run, so results can be compared.
        std::mt19937 random(1012);
        std::uniform_int_distribution<LONG> size(104, 1441);
        std::string frames;
        frames.reserve(kBytes);
        // The last frame is kept whole and may pass kBytes by up to 1440 bytes, so the sizes add
        // up to exactly the file's length.
        while (frames.size() < kBytes) {
            m_sizes.push_back(size(random));
            // The fill is the low byte of the frame's number counted from 1, so frame 257 is
            // filled with 1. The benchmarks take frame lengths from m_sizes, not from these bytes.
            frames.append(static_cast<std::size_t>(m_sizes.back()),
                          static_cast<char>(m_sizes.size()));
        }
        std::ofstream(m_path, std::ios::binary) << frames;
    }
    ~FrameFile() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }

    std::filesystem::path m_path;
    std::vector<LONG> m_sizes;
};

class LodrelFile {
  public:
    explicit LodrelFile(const std::filesystem::path& path) {
        // The later calls all go through m_ops, so it is filled before pfnOpen is used.
        SetupFileSourcePointers(&m_ops, 4);
        const std::string narrow = path.string();
        std::u16string wide(narrow.begin(), narrow.end());  // the temporary folder's path is ASCII
        m_file = m_ops.pfnOpen(wide.c_str(), "rb");
    }
    ~LodrelFile() {
        if (m_file != nullptr) {
            m_ops.pfnClose(m_file);
        }
    }
    bool ok() const { return m_file != nullptr; }
    DWORD Read(void* buffer, DWORD count) { return m_ops.pfnRead(buffer, 1, count, m_file); }
    int Seek(LONG offset, int origin) { return m_ops.pfnSeek(m_file, offset, origin); }
    LONG Tell() { return m_ops.pfnTell(m_file); }

  private:
    FileSourceOps m_ops{};
    LODREL_FILE m_file = nullptr;
};

// The baseline: it has the same members as LodrelFile, so one template body times both.
class StdioFile {
  public:
    explicit StdioFile(const std::filesystem::path& path)
        : m_file(std::fopen(path.c_str(), "rb")) {}
    ~StdioFile() {
        if (m_file != nullptr) {
            std::fclose(m_file);
        }
    }
    bool ok() const { return m_file != nullptr; }
    DWORD Read(void* buffer, DWORD count) {
        return static_cast<DWORD>(std::fread(buffer, 1, count, m_file));
    }
    int Seek(LONG offset, int origin) { return std::fseek(m_file, offset, origin); }
    LONG Tell() { return static_cast<LONG>(std::ftell(m_file)); }

  private:
    FILE* m_file;
};

// One iteration is one frame. Each benchmark opens its own File on the shared data, and the file
// position carries over from one iteration to the next.
template <class File>
void FrameWalk(benchmark::State& state) {
    const FrameFile& source = FrameFile::Get();
    File file(source.path());
    if (!file.ok()) {
        state.SkipWithError("cannot open the generated file");
        return;
    }
    const std::vector<LONG>& sizes = source.frameSizes();
    std::size_t frame = 0;
    unsigned char header[4];
    for (auto _ : state) {
        // After the last frame the position is exactly the end of the file, so the walk rewinds.
        // This adds one seek in roughly 87,000 iterations.
        if (frame == sizes.size()) {
            frame = 0;
            file.Seek(0, 0);
        }
        benchmark::DoNotOptimize(file.Read(header, sizeof(header)));
        benchmark::DoNotOptimize(file.Tell());
        // The header read has already moved 4 bytes, so a 500-byte frame needs 496 more from the
        // current position (origin 1). Sizes start at 104, so the step is always forward.
        file.Seek(sizes[frame++] - 4, 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
}

template <class File>
void FrameStream(benchmark::State& state) {
    const FrameFile& source = FrameFile::Get();
    File file(source.path());
    if (!file.ok()) {
        state.SkipWithError("cannot open the generated file");
        return;
    }
    const std::vector<LONG>& sizes = source.frameSizes();
    // Must hold the largest generated frame, 1441 bytes; raising the size range past 2048 would
    // overrun it.
    std::vector<unsigned char> frameBytes(2048);
    std::size_t frame = 0;
    std::int64_t bytes = 0;
    unsigned char header[4];
    for (auto _ : state) {
        if (frame == sizes.size()) {
            frame = 0;
            file.Seek(0, 0);
        }
        benchmark::DoNotOptimize(file.Read(header, sizeof(header)));
        // Goes back over the header so that the next read takes the whole frame and ends at the
        // start of the following one.
        file.Seek(-4, 1);
        benchmark::DoNotOptimize(file.Tell());
        // Only the frame's read is added, so the 4 header bytes, read twice, count once in the
        // throughput.
        bytes += file.Read(frameBytes.data(), static_cast<DWORD>(sizes[frame++]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
    state.SetLabel("frames");
}

BENCHMARK_TEMPLATE(FrameWalk, LodrelFile);
BENCHMARK_TEMPLATE(FrameWalk, StdioFile);
BENCHMARK_TEMPLATE(FrameStream, LodrelFile);
BENCHMARK_TEMPLATE(FrameStream, StdioFile);

}  // namespace
