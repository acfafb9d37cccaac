// Suspend, unattended, on and resume broadcasts at random moments while a
// player streams a long file and seeks, stops and runs it again. Once the
// monitor has cleared the power flag, no file routine may start until power
// returns (one call that passed its guard just before may still land), every
// stop must end the streaming thread, and afterwards the file plays whole.
// The moments come from a seed, printed with any failure; TAVIK_SEED repeats one.
#include <gtest/gtest.h>

#include <evcode.h>
#include <pm.h>

#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "audio_pin.h"
#include "file_ops_probe.h"
#include "graph_run.h"
#include "log_capture.h"
#include "mpeg_builder.h"
#include "pal/fault.h"
#include "pal/power_manager.h"
#include "tag_builder.h"

namespace {

using namespace tavik::test;
using tavik::reliability::RendererRun;
using tavik::test::FileOpsProbe;

// Long enough never to run out in a passing test; a hang fails instead of blocking.
constexpr DWORD kPatience = 10000;
constexpr int kSteps = 300;

const FrameSpec kFrame{Mpeg::V1, 3, 128, 48000};  // 384 bytes, 24 ms
constexpr std::size_t kFrames = 3000;             // 72 s

unsigned SeedOf() {
    const char* chosen = std::getenv("TAVIK_SEED");
    return chosen ? static_cast<unsigned>(std::strtoul(chosen, nullptr, 10))
                  : std::random_device{}();
}

// Waits until the reader's power flag has the value; false when the time ran out.
bool WaitForPowerFlag(const CMP3Reader& reader, LONG value) {
    for (DWORD waited = 0; waited < kPatience; ++waited) {
        if (reader.m_bPowerOn.load() == value) return true;
        Sleep(1);
    }
    return false;
}

class PowerAtRandom : public ::testing::Test {
  protected:
    void SetUp() override {
        pal::fault::Reset();
        tavik::reliability::StoreFilterSettings(1, 1);  // one frame per sample: long runs
    }
    void TearDown() override { pal::power::On(); }

    // Lets the streaming thread go on for a random while.
    void Dawdle() {
        for (unsigned spins = m_random() % 4000; spins > 0; --spins) std::this_thread::yield();
    }
    // A seek anywhere in the file, or beyond its end.
    HRESULT SeekAnywhere(RendererRun& graph, const CMP3Reader& reader) {
        const REFERENCE_TIME span = REFERENCE_TIME{reader.m_nDuration} * 10000 * 9 / 8;
        return graph.Seek(static_cast<REFERENCE_TIME>(m_random() % (span + 1)));
    }

    std::mt19937 m_random;
};

TEST_F(PowerAtRandom, NoFileRoutineRunsWhilePowerIsOffAndTheGraphAlwaysStops) {
    const unsigned seed = SeedOf();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TAVIK_SEED repeats it)");
    m_random.seed(seed);

    const Bytes audio = Frames(kFrame, kFrames);
    const ScratchFile file(audio);
    LogCapture quiet;
    RendererRun graph;
    ASSERT_EQ(graph.Create(), S_OK);
    ASSERT_EQ(graph.Load(file.WidePath().c_str()), S_OK);
    ASSERT_EQ(graph.Connect(), S_OK);
    const CMP3Reader& reader = *graph.Filter()->m_pReader;
    const auto* pin = static_cast<const CAudioPin*>(graph.Filter()->GetPin(0));
    FileOpsProbe probe(*graph.Filter()->m_pReader);

    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(pal::power::WaitForRegistrations(1, kPatience));
    unsigned suspends = 0;
    for (int step = 0; step < kSteps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        switch (m_random() % 6) {
            case 0:
            case 1: {
                // Power goes while the stream runs, seeks come meanwhile, then it returns.
                if (m_random() % 2) {
                    pal::power::Suspend();
                } else {
                    pal::power::Unattended();
                }
                ASSERT_TRUE(WaitForPowerFlag(reader, 0));
                ++suspends;
                const unsigned before = probe.Calls();
                for (unsigned seeks = m_random() % 3; seeks > 0; --seeks) {
                    Dawdle();
                    ASSERT_EQ(SeekAnywhere(graph, reader), S_OK);
                }
                Dawdle();
                EXPECT_LE(probe.Calls() - before, 1u) << "file routines while the power was off";
                if (m_random() % 2) pal::power::Resume();  // changes nothing
                pal::power::On();
                ASSERT_TRUE(WaitForPowerFlag(reader, 1));
                break;
            }
            case 2:
            case 3:
                ASSERT_EQ(SeekAnywhere(graph, reader), S_OK);
                Dawdle();
                break;
            case 4:
                // A stop at any moment; the next run starts a new monitor.
                ASSERT_EQ(graph.Stop(), S_OK);
                EXPECT_FALSE(pin->ThreadExists()) << "the stop ended the streaming thread";
                ASSERT_EQ(graph.Run(), S_OK);
                ASSERT_TRUE(pal::power::WaitForRegistrations(1, kPatience));
                break;
            default:
                Dawdle();
                break;
        }
        if (HasFatalFailure()) return;
    }
    // Each drop of the flag may catch one call between its guard and the routine.
    EXPECT_LE(probe.CallsWithoutPower(), suspends);
    ASSERT_EQ(graph.Stop(), S_OK);
    EXPECT_FALSE(pin->ThreadExists());

    // Power is on: the file plays whole from its start.
    ASSERT_EQ(graph.Seek(0), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_EQ(graph.WaitForEnd(kPatience), EC_COMPLETE);
    EXPECT_EQ(graph.Delivered().Bytes(), audio);
    ASSERT_EQ(graph.Stop(), S_OK);
    EXPECT_GT(suspends, 0u);
}

}  // namespace
