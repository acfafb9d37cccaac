// The file routines against plain stdio on real files: the same calls in the
// same order must give the same results, the same bytes and the same position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <string_view>
#include <random>
#include <sstream>
#include <vector>

#include "file_source_fixture.h"

namespace tavik::test {
namespace {

constexpr std::int64_t kWindow = 64 * 1024;
constexpr LONG kLongMax = std::numeric_limits<LONG>::max();
constexpr LONG kLongMin = std::numeric_limits<LONG>::min();

// Runs every call on both files and checks that they agree; keeps the last
// calls for the failure message.
class Differ {
  public:
    Differ(const std::filesystem::path& path, const FileSourceOps& ops)
        : m_ops(ops),
          m_ours(ops, WidePath(path)),
          m_theirs(std::fopen(path.string().c_str(), "rb")) {}
    ~Differ() {
        if (m_theirs != nullptr) {
            std::fclose(m_theirs);
        }
    }
    Differ(const Differ&) = delete;
    Differ& operator=(const Differ&) = delete;

    bool ok() const { return m_ours.get() != nullptr && m_theirs != nullptr; }
    long Position() { return std::ftell(m_theirs); }

    void Seek(LONG offset, int origin) {
        Note("seek " + std::to_string(offset) + " from " + std::to_string(origin));
        const int theirs = std::fseek(m_theirs, offset, origin);
        EXPECT_EQ(m_ops.pfnSeek(m_ours.get(), offset, origin), theirs) << History();
        ComparePositions();
    }

    void Read(DWORD elementSize, DWORD count) {
        Note("read " + std::to_string(count) + " x " + std::to_string(elementSize));
        const std::size_t bytes = std::size_t{elementSize} * count;
        std::vector<unsigned char> ours(bytes, 0xA5);
        std::vector<unsigned char> theirs(bytes, 0xA5);
        const std::size_t theirCount = std::fread(theirs.data(), elementSize, count, m_theirs);
        EXPECT_EQ(m_ops.pfnRead(ours.data(), elementSize, count, m_ours.get()), theirCount)
            << History();
        EXPECT_TRUE(ours == theirs) << "different bytes; " << History();
        ComparePositions();
    }

    void Tell() {
        Note("tell");
        ComparePositions();
    }

  private:
    void ComparePositions() {
        EXPECT_EQ(m_ops.pfnTell(m_ours.get()), std::ftell(m_theirs)) << History();
    }

    void Note(std::string call) {
        if (m_history.size() == 12) {
            m_history.pop_front();
        }
        m_history.push_back(std::move(call));
    }

    std::string History() const {
        std::ostringstream text;
        text << "last calls:";
        for (const std::string& call : m_history) {
            text << " [" << call << "]";
        }
        return text.str();
    }

    FileSourceOps m_ops;
    OwnedSourceFile m_ours;
    FILE* m_theirs;
    std::deque<std::string> m_history;
};

// Positions and distances in 64 bits: a seek target minus a position near
// the 32-bit limit overflows a 32-bit long. The same type on every target
// also draws the same numbers from the same seed.
struct Walk {
    Differ& differ;
    std::mt19937& random;
    std::int64_t size;

    std::int64_t Between(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    }
    bool OneIn(int n) { return Between(1, n) == 1; }

    // A seek to somewhere around the file, before its start and past its end
    // included, now and then to the ends of the 32-bit range or an unknown origin.
    void AnySeek() {
        if (OneIn(200)) {
            differ.Seek(OneIn(2) ? kLongMax : kLongMin, 0);
            return;
        }
        if (OneIn(100)) {
            differ.Seek(Between(-10, 10), OneIn(2) ? 3 : -1);
            return;
        }
        const std::int64_t target = Between(-1000, size + 1000);
        const int origin = static_cast<int>(Between(0, 2));
        const std::int64_t base = origin == 0 ? 0 : origin == 1 ? differ.Position() : size;
        differ.Seek(static_cast<LONG>(std::clamp<std::int64_t>(target - base, kLongMin, kLongMax)),
                    origin);
    }

    void AnyRead() {
        static constexpr DWORD kElementSizes[] = {1, 1, 1, 1, 2, 3, 4, 7, 418, 0};
        const DWORD elementSize =
            kElementSizes[Between(0, static_cast<std::int64_t>(std::size(kElementSizes)) - 1)];
        const std::int64_t bytes =
            OneIn(20) ? Between(kWindow - 64, 3 * kWindow) : Between(0, 2000);
        differ.Read(elementSize,
                    static_cast<DWORD>(elementSize == 0 ? bytes : bytes / elementSize));
    }

    // Now and then a seek anywhere; and back into the file once the walk has
    // left it, so that it stays clear of the 32-bit limit. True when it sought.
    bool Restart() {
        if (OneIn(50)) {
            AnySeek();
            return true;
        }
        if (differ.Position() > size) {
            differ.Seek(static_cast<LONG>(Between(0, size)), 0);
            return true;
        }
        return false;
    }

    // The reader's frame walk: a header read, a tell and a seek to the next frame.
    void FrameWalk() {
        const std::int64_t frame = Between(24, 1441);
        differ.Read(1, 4);
        differ.Tell();
        differ.Seek(static_cast<LONG>(frame - 4), 1);
    }

    // The reader's streaming: a header read, back to it, a tell and the whole frame.
    void FrameStream() {
        differ.Read(1, 4);
        differ.Seek(-4, 1);
        differ.Tell();
        differ.Read(1, static_cast<DWORD>(Between(24, 1441)));
    }
};

struct Mix {
    const char* name;
    void (*step)(Walk&);
};

const Mix kMixes[] = {
    {"AnyCall",
     [](Walk& walk) {
         switch (walk.Between(0, 2)) {
             case 0:
                 walk.AnySeek();
                 break;
             case 1:
                 walk.AnyRead();
                 break;
             default:
                 walk.differ.Tell();
         }
     }},
    {"FrameWalk",
     [](Walk& walk) {
         if (!walk.Restart()) {
             walk.FrameWalk();
         }
     }},
    {"FrameStream",
     [](Walk& walk) {
         if (!walk.Restart()) {
             walk.FrameStream();
         }
     }},
    {"LargeReads",
     [](Walk& walk) {
         walk.differ.Seek(static_cast<LONG>(walk.Between(0, walk.size)), 0);
         walk.differ.Read(1, static_cast<DWORD>(walk.Between(kWindow - 2, 3 * kWindow)));
         walk.differ.Read(1, static_cast<DWORD>(walk.Between(1, 4)));
         walk.differ.Seek(static_cast<LONG>(-walk.Between(1, kWindow + 10)), 1);
         walk.differ.Read(1, static_cast<DWORD>(walk.Between(1, 2 * kWindow)));
     }},
};

// Real files from the corpus: one several windows long, one of a single
// page, a tiny one and an empty one.
const char* const kFiles[] = {
    "minimp3-l3-nonstandard-he_44_48khz.mp3",
    "mp3agic-v1andv23tags.mp3",
    "minimp3-l3-nonstandard-small.mp3",
    "mutagen-emptyfile.mp3",
};

// The walk's seed: FNV-1a of the name, the same on every target (the
// standard library's string hash differs by word size).
std::uint32_t SeedOf(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash;
}

class FileSourceAgainstStdio : public testing::TestWithParam<std::tuple<const char*, Mix>> {};

TEST_P(FileSourceAgainstStdio, SameResultsBytesAndPositions) {
    SKIP_WITHOUT_CORPUS();
    const auto& [file, mix] = GetParam();
    const std::filesystem::path path = CorpusFile(file);
    Differ differ(path, LoadFileSourceOps());
    ASSERT_TRUE(differ.ok()) << path;

    const std::uint32_t seed = SeedOf(std::string(file) + mix.name);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Walk walk{differ, random, static_cast<std::int64_t>(std::filesystem::file_size(path))};
    for (int step = 0; step < 5000 && !testing::Test::HasFailure(); ++step) {
        mix.step(walk);
    }
}

INSTANTIATE_TEST_SUITE_P(CorpusFiles, FileSourceAgainstStdio,
                         testing::Combine(testing::ValuesIn(kFiles), testing::ValuesIn(kMixes)),
                         [](const testing::TestParamInfo<FileSourceAgainstStdio::ParamType>& info) {
                             std::string name = std::string(std::get<1>(info.param).name) + "_" +
                                                std::get<0>(info.param);
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
}  // namespace tavik::test
