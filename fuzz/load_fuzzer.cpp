// Loads an arbitrary file through LoadFile and the real file-source library,
// reads every frame with the output pin's calls, then seeks as a player
// would. The input's last three bytes also steer the run: two seek targets,
// and sometimes the moment at which the power fails, after which no file
// routine but close may be reached until the power returns; the low bit of
// the byte before them reads the layout exactly.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <windows.h>

#include "file_ops_probe.h"
#include "fuzz_check.h"
#include "input_file.h"
#include "mp3_reader.h"
#include "pin_order_reading.h"

using tavik::fuzz::InputFile;
using tavik::fuzz::WideLength;
using tavik::reliability::PinOrderReading;
using tavik::test::FileOpsProbe;

namespace {

// Per run: frames read after each seek, so that one input stays fast.
constexpr unsigned kFramesAfterSeek = 64;
// The whole first run is read; no real stream in a fuzz input is longer.
constexpr unsigned kFramesOfFirstRun = 1u << 20;

struct Steering {
    DWORD seeks[2] = {0, 0};  // in 256ths of 9/8 of the duration: beyond the end too
    unsigned powerCutCall = 0;
    BOOL exactLayout = 0;
};

Steering SteeringOf(const std::uint8_t* data, std::size_t size) {
    Steering steering;
    if (size < 3) return steering;
    const std::uint8_t* tail = data + size - 3;
    if (size >= 4) steering.exactLayout = tail[-1] & 0x01;
    steering.seeks[0] = tail[0];
    steering.seeks[1] = tail[1];
    // A marked last byte cuts the power; its low half and the byte before pick the call.
    if ((tail[2] & 0xF0) == 0xA0) steering.powerCutCall = ((tail[1] << 4) | (tail[2] & 0x0F)) + 1;
    return steering;
}

DWORD SeekTime(const CMP3Reader& reader, DWORD share) {
    return static_cast<DWORD>(std::uint64_t{reader.m_nDuration} * 9 / 8 * share / 255);
}

void CheckTags(const CMP3Reader& reader) {
    for (LPCWSTR text : {reader.GetTitle(), reader.GetDescription(), reader.GetArtist(),
                         reader.GetCopyright(), reader.GetBaseURL(), reader.GetAlbum()}) {
        if (text) WideLength(text);
    }
}

void CheckLayout(const CMP3Reader& reader, std::size_t fileSize) {
    TAVIK_FUZZ_REQUIRE(reader.m_nlDataStart <= reader.m_nlBegin);
    TAVIK_FUZZ_REQUIRE(reader.m_nlBegin < reader.m_nlEnd);
    TAVIK_FUZZ_REQUIRE(reader.m_nlEnd <= fileSize);
    TAVIK_FUZZ_REQUIRE(reader.m_nFrameCount > 0);
    TAVIK_FUZZ_REQUIRE(reader.m_pFramePos != nullptr);
}

void CheckIndex(const CMP3Reader& reader, std::size_t fileSize) {
    for (DWORD i = 0; i < reader.m_nFrameCount; ++i) {
        TAVIK_FUZZ_REQUIRE(reader.m_pFramePos[i] <= fileSize);
    }
    // With a single entry, the first entry is the last one too, which stands for the end.
    const bool single = reader.m_nFrameCount == 1;
    const DWORD first = reader.m_pFramePos[0];
    TAVIK_FUZZ_REQUIRE(first == 0 || first == reader.m_nlBegin ||
                       (single && first == reader.m_nlEnd));
    const DWORD last = reader.m_pFramePos[reader.m_nFrameCount - 1];
    TAVIK_FUZZ_REQUIRE(single || last == 0 || last == reader.m_nlEnd);
}

// Plays as the pin does: negotiation, a run from the start to the end, seeks,
// the rewind of a stop, and negotiation again.
void Play(CMP3Reader& reader, FileOpsProbe& probe, const Steering& steering, std::size_t fileSize) {
    PinOrderReading pin;
    if (pin.Negotiate(reader) && pin.Start(reader, 0)) pin.Read(reader, kFramesOfFirstRun);
    TAVIK_FUZZ_REQUIRE(probe.CallsWithoutPower() == 0);
    // Power returns; a player seeks.
    reader.m_bPowerOn = 1;
    for (DWORD share : steering.seeks) {
        if (pin.Start(reader, SeekTime(reader, share))) pin.Read(reader, kFramesAfterSeek);
    }
    reader.SeekToBegin();
    if (pin.Negotiate(reader) && pin.Start(reader, 0)) pin.Read(reader, kFramesAfterSeek);
    CheckIndex(reader, fileSize);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tavik::fuzz::UsePrivateRegistry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static InputFile file("load");
    file.Write(data, size);
    const Steering steering = SteeringOf(data, size);

    auto reader = std::make_unique<CMP3Reader>();
    reader->m_bExactLayout = steering.exactLayout;
    {
        FileOpsProbe probe(*reader);
        probe.CutPowerAtCall(steering.powerCutCall);
        const int loaded = reader->LoadFile(file.WidePath());
        CheckTags(*reader);
        if (loaded == kReaderOk) {
            CheckLayout(*reader, size);
            Play(*reader, probe, steering, size);
        } else {
            TAVIK_FUZZ_REQUIRE(loaded == kReaderInvalidStream || loaded == kReaderCannotOpen);
            TAVIK_FUZZ_REQUIRE(reader->m_pFile == nullptr);
            TAVIK_FUZZ_REQUIRE(probe.CallsWithoutPower() == 0);
        }
    }
    reader.reset();
    return 0;
}
