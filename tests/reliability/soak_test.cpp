// A long run in one process: many files, fixtures made here, the committed
// encoder files and the shared corpus when it is there, are loaded, played,
// sought, stopped and run again in a loop for a few minutes (TAVIK_SOAK_SECONDS,
// 180 by default). Meant for ThreadSanitizer. After a warm-up the process's
// resident memory may grow only a little, and its open files and the layer's
// kernel objects (events, threads, queues) not at all.
#include <gtest/gtest.h>

#include <evcode.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../platform/win32/posix/src/kernel_object.h"
#include "graph_run.h"
#include "leak_check.h"
#include "log_capture.h"
#include "mpeg_builder.h"
#include "tag_builder.h"
#include "test_data.h"

#if defined(TAVIK_LEAK_CHECKS)
// AddressSanitizer holds freed blocks back on purpose, up to 256 MB by
// default: here that would read as growth.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=4";
}
#endif

namespace {

namespace fs = std::filesystem;
using namespace tavik::test;
using tavik::reliability::RendererRun;

// Long enough never to run out in a passing test; a hang fails instead of blocking.
constexpr DWORD kPatience = 20000;
constexpr unsigned kWarmUp = 30;
// Resident memory may settle upward a little (allocator caches, sanitizer shadow).
constexpr long kRssSlackKb = 16 * 1024;

struct Usage {
    long rssKb;
    long files;
    long kernelObjects;
};

long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long OpenFiles() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Live handles of the layer's table: every value it has handed out, looked up
// (handles are never reused, and a new event tells the latest one).
long KernelObjects() {
    HANDLE latest = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    long live = 0;
    for (auto value = std::uintptr_t{0x100}; value < reinterpret_cast<std::uintptr_t>(latest);
         value += 4) {
        if (pal::LookupHandle(reinterpret_cast<HANDLE>(value))) ++live;
    }
    CloseHandle(latest);
    return live;
}

Usage UsageNow() {
    return {ResidentKb(), OpenFiles(), KernelObjects()};
}

// Built files, each kept as a scratch file for the whole run.
std::vector<std::unique_ptr<ScratchFile>> BuiltFiles() {
    const FrameSpec cbr48{Mpeg::V1, 3, 128, 48000};
    const FrameSpec cbr44{Mpeg::V1, 3, 192, 44100, true};
    const FrameSpec mpeg2{Mpeg::V2, 3, 64, 22050, false, Channels::Mono};
    const Bytes cut = Frames(cbr48, 40);
    std::vector<Bytes> contents = {
        Frames(cbr48, 400),
        Concat({Id3v2Builder(3).Text("TIT2", 0, Chars("Soak")).Padding(64).Build(),
                Frames(cbr44, 300), Id3v1Tag{.artist = "Artist"}.Build()}),
        Concat({XingFrame(cbr44, 250), Frames(cbr44, 249)}),
        Concat({Junk(700), Frames(mpeg2, 500)}),
        Bytes(cut.begin(), cut.end() - 100),  // the last frame cut short
        Junk(4096, 0x11),                     // no audio at all
    };
    std::vector<std::unique_ptr<ScratchFile>> files;
    for (const Bytes& bytes : contents) files.push_back(std::make_unique<ScratchFile>(bytes));
    return files;
}

std::vector<std::u16string> FilesIn(const fs::path& folder) {
    std::vector<std::u16string> paths;
    std::error_code absent;
    for (const auto& entry : fs::directory_iterator(folder, absent)) {
        if (entry.path().extension() != ".mp3") continue;
        const std::string path = entry.path().string();
        paths.emplace_back(path.begin(), path.end());  // build paths are ASCII
    }
    return paths;
}

// One player's session with a file: load, play, seek twice while playing,
// stop, run again, stop, release.
void Session(const std::u16string& path, std::mt19937& random) {
    RendererRun graph;
    ASSERT_EQ(graph.Create(), S_OK);
    if (FAILED(graph.Load(reinterpret_cast<LPCWSTR>(path.c_str()))) || FAILED(graph.Connect()))
        return;
    const DWORD duration = graph.Filter()->m_pReader->m_nDuration;
    ASSERT_EQ(graph.Run(), S_OK);
    for (int seek = 0; seek < 2; ++seek) {
        const REFERENCE_TIME to = REFERENCE_TIME{duration} * 10000 * (random() % 1000) / 1000;
        ASSERT_EQ(graph.Seek(to), S_OK);
    }
    const LONG end = graph.WaitForEnd(kPatience);
    ASSERT_TRUE(end == EC_COMPLETE || end == EC_ERRORABORT) << "the run ends";
    ASSERT_EQ(graph.Stop(), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_EQ(graph.Stop(), S_OK);
}

TEST(Soak, ManySessionsInOneProcessKeepMemoryFilesAndKernelObjectsFlat) {
    const char* chosen = std::getenv("TAVIK_SOAK_SECONDS");
    const auto length = std::chrono::seconds(chosen ? std::atoi(chosen) : 180);
    tavik::reliability::StoreFilterSettings(0, 1);

    const auto built = BuiltFiles();
    std::vector<std::u16string> paths;
    for (const auto& file : built) paths.push_back(file->WidePath());
    for (const auto& path : FilesIn(tavik::test::TestData("encoders"))) paths.push_back(path);
    const auto corpus = FilesIn(tavik::test::CorpusFolder());
    if (corpus.empty())
        std::printf("corpus folder absent: %s; soaking without it\n",
                    tavik::test::CorpusFolder().c_str());
    paths.insert(paths.end(), corpus.begin(), corpus.end());

    LogCapture log;
    {
        // The measures see a loaded, running filter: its file, threads and events.
        const Usage idle = UsageNow();
        RendererRun graph;
        ASSERT_EQ(graph.Create(), S_OK);
        ASSERT_EQ(graph.Load(reinterpret_cast<LPCWSTR>(paths.front().c_str())), S_OK);
        ASSERT_EQ(graph.Connect(), S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        const Usage running = UsageNow();
        EXPECT_GT(running.files, idle.files);
        EXPECT_GT(running.kernelObjects, idle.kernelObjects);
        ASSERT_EQ(graph.Stop(), S_OK);
    }

    std::mt19937 random(20261222);
    Usage warm{};
    unsigned sessions = 0;
    const auto start = std::chrono::steady_clock::now();
    while (sessions < kWarmUp || std::chrono::steady_clock::now() - start < length) {
        const std::u16string& path = paths[sessions % paths.size()];
        SCOPED_TRACE("session " + std::to_string(sessions) + " with " +
                     std::string(path.begin(), path.end()));
        Session(path, random);
        if (HasFatalFailure()) return;
        // The captured log would grow with the run itself.
        log.Clear();
        if (++sessions == kWarmUp) warm = UsageNow();
    }
    const Usage last = UsageNow();
    std::printf(
        "%u sessions over %zu files; resident %ld kB -> %ld kB, open files %ld -> %ld, "
        "kernel objects %ld -> %ld\n",
        sessions, paths.size(), warm.rssKb, last.rssKb, warm.files, last.files, warm.kernelObjects,
        last.kernelObjects);
    EXPECT_LE(last.rssKb, warm.rssKb + kRssSlackKb);
    EXPECT_EQ(last.files, warm.files);
    EXPECT_EQ(last.kernelObjects, warm.kernelObjects);
}

}  // namespace
