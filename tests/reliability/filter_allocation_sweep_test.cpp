// Plays a tagged file through the whole filter (create, Load, connect to a
// renderer, run to the end, stop, release), failing the n-th allocation for
// every n until the run completes: each failure point must give the result
// and log lines its failure calls for, the run must end, and once the filter
// is released nothing may be left unreachable.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fault_run.h"
#include "leak_check.h"
#include "log_capture.h"
#include "mpeg_builder.h"
#include "pal/fault.h"
#include "reader_on_file.h"
#include "tag_builder.h"

namespace {

using namespace tavik::test;
using pal::fault::Site;
using tavik::reliability::NothingLeaked;
using tavik::reliability::RendererRun;
using tavik::reliability::RunUnderFaults;

// Long enough never to run out in a passing test; a hang fails instead of blocking.
constexpr DWORD kPatience = 10000;

const FrameSpec kFrame{Mpeg::V1, 3, 128, 48000};  // 384 bytes
constexpr std::size_t kFrames = 10;               // two samples of five frames

// An ID3v2 title, then the frames, then an ID3v1 tag that fills the fields still empty.
Bytes TaggedFile() {
    return Concat({Id3v2Builder(3).Text("TIT2", 0, Chars("Title")).Padding(32).Build(),
                   Frames(kFrame, kFrames), Id3v1Tag{.artist = "Artist"}.Build()});
}

enum class Step { Create, Load, Connect, Run, None };

// Base class failures have codes of the base classes' choosing.
constexpr HRESULT kAnyFailure = E_UNEXPECTED;

struct Played {
    Step failed = Step::None;
    HRESULT result = S_OK;  // of the failed step
    bool ended = false;
    std::vector<BYTE> bytes;
    Lines log;
};

Played PlayFailing(const ScratchFile& file, unsigned n, unsigned* allocations) {
    Played played;
    played.log = RunUnderFaults(RendererRun::Wiring::Direct, [&](RendererRun& run) {
        pal::fault::FailNth(Site::AnyAllocation, n);
        const auto failed = [&played](Step step, HRESULT hr) {
            if (SUCCEEDED(hr)) return false;
            played.failed = step;
            played.result = hr;
            return true;
        };
        if (!failed(Step::Create, run.Create()) &&
            !failed(Step::Load, run.Load(file.WidePath().c_str())) &&
            !failed(Step::Connect, run.Connect()) && !failed(Step::Run, run.Run())) {
            played.ended = run.Delivered().WaitForEndsOfStream(1, kPatience);
            run.Stop();
        }
        played.bytes = run.Delivered().Bytes();
        *allocations = pal::fault::CallCount(Site::AnyAllocation);
    });
    return played;
}

struct Point {
    const char* allocation;
    Step fails;
    HRESULT result;
    Lines log;
};

const Lines kTagEnd = {"Exceed ID3 frame length"};

// One entry per allocation, in the order a run makes them.
std::vector<Point> Points(const Bytes& file) {
    const Lines opened = OpenLines();
    const Lines closed = CloseLines();
    char position[80];
    std::snprintf(position, sizeof position, "Not a valid MP3 frame header, nCurPos 0x%X",
                  static_cast<unsigned>(file.size() - 128 + 4));
    // Loading's averaging and then streaming each end at the ID3v1 tag.
    const Lines endOfAudio = {"Not a valid MP3 frame header.", position};
    const Lines streamEnd = {"Not valid frame, m_nCurSamplePos " + std::to_string(kFrames)};
    const Lines loaded = Join({opened, kTagEnd, endOfAudio});
    const Lines played = Join({loaded, endOfAudio, streamEnd, closed});
    const auto tagLines = [&](const Lines& lines) {
        return Join({opened, lines, endOfAudio, endOfAudio, streamEnd, closed});
    };
    const Lines noText = {"Memory not enough!", "Init Assign Fail!"};
    // The reader stays without a file: the rewind of the final stop and its
    // destruction each find none.
    const Lines failedLoad = {"---LoadFile() => Not a valid MP3 file",
                              "+fclose()",
                              "-fclose()",
                              "MP3Reader load file fail.",
                              "Null file pointer!",
                              "Null file pointer!"};
    const Lines noPin = Join({loaded, {"new Audio Pin fail."}, closed});
    const Lines unconnected = Join({loaded, closed});
    return {
        {"filter object",
         Step::Create,
         E_OUTOFMEMORY,
         {"CMP3Source::CreateInstance() Failed! => 0x0"}},
        {"path copy", Step::Load, E_FAIL, {"Null filename buffer"}},
        {"reader object", Step::Load, static_cast<HRESULT>(0xC00D11B0), {"new MP3Reader fail."}},
        {"TIT2 frame body", Step::None, S_OK, tagLines({"Memory not enough!"})},
        {"TIT2 string", Step::None, S_OK, played},
        {"TIT2 text", Step::None, S_OK,
         tagLines(Join({noText, {"Init CID3String Fail!"}, kTagEnd}))},
        {"ID3v1 artist string", Step::None, S_OK, played},
        {"ID3v1 artist text", Step::None, S_OK, tagLines(Join({kTagEnd, noText}))},
        {"ID3v1 album string", Step::None, S_OK, played},
        {"ID3v1 album text", Step::None, S_OK, tagLines(Join({kTagEnd, noText}))},
        {"ID3v1 comment string", Step::None, S_OK, played},
        {"ID3v1 comment text", Step::None, S_OK, tagLines(Join({kTagEnd, noText}))},
        {"first frame buffer", Step::Load, VFW_E_UNSUPPORTED_STREAM,
         Join({opened, kTagEnd, {"Memory not enough, alloc 1st frame buffer fail!"}, failedLoad})},
        {"frame position array", Step::Load, VFW_E_UNSUPPORTED_STREAM,
         Join({loaded, {"Alloc Frame array fail."}, failedLoad})},
        {"pin object", Step::Load, static_cast<HRESULT>(0xC00D001D), noPin},
        // The pin goes without its name: the base classes' status is not examined.
        {"pin name", Step::None, S_OK, played},
        // A pin that is not in the filter's pin list belongs to nobody.
        {"pin list entry", Step::Load, static_cast<HRESULT>(0xC00D001D), noPin},
        // The connection proposes the renderer's types (it has none), then the pin's.
        {"renderer's type enumerator", Step::None, S_OK, played},
        {"pin's type enumerator", Step::Connect, kAnyFailure, unconnected},
        {"format block", Step::Connect, kAnyFailure, Join({loaded, {"E_OUTOFMEMORY"}, closed})},
        {"proposed media type", Step::Connect, kAnyFailure, unconnected},
        {"proposed format block", Step::Connect, kAnyFailure, unconnected},
        {"tried media type", Step::Connect, kAnyFailure, unconnected},
        {"pin's connection type", Step::Connect, kAnyFailure, unconnected},
        {"renderer's received type", Step::Connect, kAnyFailure, unconnected},
        {"renderer's connection type", Step::Connect, kAnyFailure, unconnected},
        // The source's own allocator serves instead.
        {"renderer's allocator", Step::None, S_OK, played},
        // The next allocator is tried, and its raw frame buffer is made.
        {"raw frame buffer", Step::None, S_OK,
         Join({loaded, {"size is zero"}, endOfAudio, streamEnd, closed})},
        {"allocator's buffers", Step::Run, kAnyFailure, unconnected},
        {"allocator's samples", Step::Run, kAnyFailure, unconnected},
    };
}

const char* NameOf(Step step) {
    switch (step) {
        case Step::Create:
            return "create";
        case Step::Load:
            return "Load";
        case Step::Connect:
            return "connect";
        case Step::Run:
            return "run";
        case Step::None:
            break;
    }
    return "none";
}

class FilterAllocationSweep : public ::testing::Test {
  protected:
    void SetUp() override {
        pal::fault::Reset();
        // Five frames per sample, and the power monitor on.
        tavik::reliability::StoreFilterSettings(0, 1);
    }
    void TearDown() override { pal::fault::Reset(); }
};

TEST_F(FilterAllocationSweep, EveryAllocationFailureGivesItsOutcome) {
    const Bytes contents = TaggedFile();
    const ScratchFile file(contents);
    const Bytes audio = Frames(kFrame, kFrames);
    const std::vector<Point> points = Points(contents);
    for (unsigned n = 1;; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        unsigned allocations = 0;
        const Played played = PlayFailing(file, n, &allocations);
        EXPECT_TRUE(NothingLeaked());
        if (allocations < n) {
            // The run needed fewer allocations: nothing failed, every point was swept.
            EXPECT_EQ(n - 1, points.size()) << "allocation points of a run";
            EXPECT_EQ(played.failed, Step::None);
            EXPECT_EQ(played.log, points[4].log) << "the log of a run without failures";
            break;
        }
        ASSERT_LE(n, points.size()) << "an allocation the sweep does not know";
        const Point& point = points[n - 1];
        SCOPED_TRACE(point.allocation);
        EXPECT_STREQ(NameOf(played.failed), NameOf(point.fails));
        if (point.result == kAnyFailure) {
            EXPECT_TRUE(FAILED(played.result));
        } else {
            EXPECT_EQ(played.result, point.result);
        }
        if (point.fails == Step::None) {
            EXPECT_TRUE(played.ended) << "the stream ends";
            EXPECT_EQ(played.bytes, audio) << "every frame is delivered";
        } else {
            EXPECT_TRUE(played.bytes.empty());
        }
        EXPECT_EQ(played.log, point.log);
    }
}

}  // namespace
