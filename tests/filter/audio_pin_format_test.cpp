// The pin at connection time: the media type and format block it offers for
// the frame at the reader's position, the types it accepts, and the buffer
// sizes it agrees with the allocator.
#include <gtest/gtest.h>

#include <cstring>

#include <widetext.h>

#include "log_capture.h"
#include "pal/fault.h"
#include "source_harness.h"

namespace tavik::test {
namespace {

using Lines = std::vector<std::string>;

// Checks how the source pin behaves while it is being connected, on MP3 streams put together from
// frame specs. Most tests build a SourceGraph, which loads the stream, joins the source to a test
// sink and shows the allocator properties both agreed on; the others call the pin of a bare
// SourceFilter directly. The parameterized suites derive from this fixture too, so each test
// starts with cleared settings and no pending fault. Where log lines are compared, LogCapture is
// created after the loading, so that only the step under test is recorded.
class PinFormatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearSettings();
        pal::fault::Reset();
    }
    // A failed ASSERT leaves a test early, possibly with a fault still armed; resetting here keeps
    // it from hitting later code.
    void TearDown() override { pal::fault::Reset(); }
};

// The first type the pin's enumerator gives, or null.
AM_MEDIA_TYPE* OfferedType(IPin* pPin, HRESULT* phr) {
    IEnumMediaTypes* pEnum = NULL;
    // This path leaves *phr alone, so the caller's initial value is what a failure message prints.
    if (FAILED(pPin->EnumMediaTypes(&pEnum))) return NULL;
    AM_MEDIA_TYPE* pmt = NULL;
    ULONG fetched = 0;
    *phr = pEnum->Next(1, &pmt, &fetched);
    pEnum->Release();
    // A returned type belongs to the caller, who frees it with DeleteMediaType.
    return *phr == S_OK ? pmt : NULL;
}

// Reads a little-endian field of up to four bytes, starting with the highest byte: 55 00 gives
// 0x00, then 0x0055. Going by byte offsets checks the block's real layout without relying on a
// struct's packing.
std::uint32_t Le(const BYTE* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

// One stream and the numbers expected for it. The cases are filled in by position, so a new field
// or another order means changing each of them.
struct FormatCase {
    const char* name;
    Bytes file;
    // Format block fields.
    std::uint32_t channels, samplesPerSec, blockAlign, flags, blockSize;
    // The type's sample size, the allocator's buffer and the raw frame buffer.
    std::uint32_t sampleSize, bufferSize, rawSize;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class MediaTypeTest : public PinFormatTest, public ::testing::WithParamInterface<FormatCase> {};

// The type is asked for before the connection and the buffers are checked after it, both with the
// reader at the first frame. That frame alone decides flags and block size: a padded first frame
// gives 1 and 385 although the 19 frames behind it are unpadded.
TEST_P(MediaTypeTest, DescribesTheFrameAtTheReadersPositionAndSizesTheBuffers) {
    const FormatCase& c = GetParam();
    SourceGraph graph(c.file);
    ASSERT_EQ(graph.LoadResult(), S_OK);
    HRESULT hr = E_UNEXPECTED;
    AM_MEDIA_TYPE* pmt = OfferedType(graph.Source().Pin(), &hr);
    ASSERT_NE(pmt, nullptr) << std::hex << hr;
    EXPECT_EQ(pmt->majortype, MEDIATYPE_Audio);
    EXPECT_EQ(pmt->subtype, MEDIASUBTYPE_MPEGLAYER3);
    EXPECT_EQ(pmt->formattype, FORMAT_WaveFormatEx);
    EXPECT_TRUE(pmt->bFixedSizeSamples);
    EXPECT_FALSE(pmt->bTemporalCompression);
    EXPECT_EQ(pmt->lSampleSize, c.sampleSize);
    // 18 bytes of WAVEFORMATEX and the 12 extra bytes that cbSize announces.
    ASSERT_EQ(pmt->cbFormat, 30u);
    const BYTE* f = pmt->pbFormat;
    EXPECT_EQ(Le(f + 0, 2), 0x0055u);  // wFormatTag
    EXPECT_EQ(Le(f + 2, 2), c.channels);
    EXPECT_EQ(Le(f + 4, 4), c.samplesPerSec);
    // The same fixed value is expected for all cases, whatever the bitrate; a 128 kbit/s stream
    // really carries 16000 bytes a second.
    EXPECT_EQ(Le(f + 8, 4), 1000u);  // nAvgBytesPerSec
    EXPECT_EQ(Le(f + 12, 2), c.blockAlign);
    EXPECT_EQ(Le(f + 14, 2), 0u);   // wBitsPerSample
    EXPECT_EQ(Le(f + 16, 2), 12u);  // cbSize
    EXPECT_EQ(Le(f + 18, 2), 1u);   // wID
    EXPECT_EQ(Le(f + 20, 4), c.flags);
    EXPECT_EQ(Le(f + 24, 2), c.blockSize);
    EXPECT_EQ(Le(f + 26, 2), 1u);     // nFramesPerBlock
    EXPECT_EQ(Le(f + 28, 2), 1393u);  // nCodecDelay
    DeleteMediaType(pmt);

    ASSERT_EQ(graph.Connect(), S_OK);
    const ALLOCATOR_PROPERTIES agreed = graph.Sink().AgreedAllocator();
    EXPECT_EQ(agreed.cbBuffer, static_cast<LONG>(c.bufferSize));
    // The raw buffer holds one frame with room for padding, and the allocator's buffer holds five
    // of them: 385 * 5 = 1925.
    EXPECT_EQ(graph.Source().Pin()->m_nRawSampleSize, static_cast<int>(c.rawSize));
    EXPECT_NE(graph.Source().Pin()->m_pRawSample, nullptr);
}

// Works on a copy of the spec, so k48 stays as it is; fields not named here, such as version and
// layer, carry over.
FrameSpec With(FrameSpec spec, std::uint32_t sampleRate, std::uint32_t kbps, bool padding,
               Channels channels = Channels::Stereo) {
    spec.sampleRate = sampleRate;
    spec.kbps = kbps;
    spec.padding = padding;
    spec.channels = channels;
    return spec;
}

const FrameSpec k48 = Cbr48k();

INSTANTIATE_TEST_SUITE_P(
    Streams, MediaTypeTest,
    ::testing::Values(
        FormatCase{"Cbr48kUnpadded", Frames(k48, 20), 2, 48000, 384, 2, 384, 384, 1925, 385},
        FormatCase{"Cbr48kPaddedFirstFrame",
                   Concat({Frame(With(k48, 48000, 128, true)), Frames(k48, 19)}), 2, 48000, 385, 1,
                   385, 385, 1925, 385},
        FormatCase{"Cbr44k", Frames(With(k48, 44100, 128, false), 20), 2, 44100, 1, 2, 417, 1441,
                   7205, 1441},
        FormatCase{"Cbr44kPaddedFirstFrame", Frames(With(k48, 44100, 128, true), 20), 2, 44100, 1,
                   1, 418, 1441, 7205, 1441},
        FormatCase{"Vbr48kXing", Concat({XingFrame(k48, 20), Frames(k48, 20)}), 2, 48000, 1, 2, 384,
                   1441, 7205, 1441},
        FormatCase{"Mono48k", Frames(With(k48, 48000, 64, false, Channels::Mono), 20), 1, 48000,
                   192, 2, 192, 192, 965, 193},
        FormatCase{"JointStereo", Frames(With(k48, 48000, 128, false, Channels::JointStereo), 20),
                   2, 48000, 384, 2, 384, 384, 1925, 385},
        FormatCase{"DualChannel", Frames(With(k48, 48000, 128, false, Channels::DualChannel), 20),
                   2, 48000, 384, 2, 384, 384, 1925, 385},
        // Layer I pads by a slot of 4 bytes.
        FormatCase{"Mpeg2Layer1At22k", Frames(FrameSpec{Mpeg::V2, 1, 32, 22050}, 20), 2, 22050, 68,
                   2, 68, 68, 360, 72},
        FormatCase{"Mpeg25Layer1At11k", Frames(FrameSpec{Mpeg::V25, 1, 32, 11025}, 20), 2, 11025,
                   136, 2, 136, 136, 700, 140}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// CheckMediaType, through QueryAccept.
struct AcceptCase {
    const char* name;
    GUID majortype, subtype, formattype;
    ULONG formatBytes;  // 0: no format block
    bool accepted;
    Lines logged;
};

void PrintTo(const AcceptCase& c, std::ostream* os) {
    *os << c.name;
}

class AcceptTest : public PinFormatTest, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(AcceptTest, LooksOnlyAtTheTypesAndTheFormatBlocksSize) {
    const AcceptCase& c = GetParam();
    SourceFilter source;
    const ScratchFile file(Frames(Cbr48k(), 10));
    ASSERT_EQ(source.Load(file.WidePath()), S_OK);
    CMediaType mt;
    mt.SetType(&c.majortype);
    mt.SetSubtype(&c.subtype);
    mt.SetFormatType(&c.formattype);
    if (c.formatBytes != 0) {
        BYTE* pFormat = mt.AllocFormatBuffer(c.formatBytes);
        // Filled with bytes that make no sensible format, so an accepted block shows that its
        // contents are not looked at.
        std::memset(pFormat, 0xEE, c.formatBytes);
    }
    LogCapture log;
    // QueryAccept answers S_FALSE for any refusal, so the logged line is what tells the reasons
    // apart.
    EXPECT_EQ(static_cast<IPin*>(source.Pin())->QueryAccept(&mt), c.accepted ? S_OK : S_FALSE);
    EXPECT_EQ(log.Lines(), c.logged);
}

// The refused cases each differ from FullBlock in one respect, so a refusal can be put down to
// that. 18 and 17 bytes stand on either side of the limit, the size of a WAVEFORMATEX.
INSTANTIATE_TEST_SUITE_P(Types, AcceptTest,
                         ::testing::Values(AcceptCase{"AnyEighteenByteBlock",
                                                      MEDIATYPE_Audio,
                                                      MEDIASUBTYPE_MPEGLAYER3,
                                                      FORMAT_WaveFormatEx,
                                                      18,
                                                      true,
                                                      {}},
                                           AcceptCase{"FullBlock",
                                                      MEDIATYPE_Audio,
                                                      MEDIASUBTYPE_MPEGLAYER3,
                                                      FORMAT_WaveFormatEx,
                                                      30,
                                                      true,
                                                      {}},
                                           AcceptCase{"SeventeenBytes",
                                                      MEDIATYPE_Audio,
                                                      MEDIASUBTYPE_MPEGLAYER3,
                                                      FORMAT_WaveFormatEx,
                                                      17,
                                                      false,
                                                      {"E_FAIL"}},
                                           AcceptCase{"NoBlock",
                                                      MEDIATYPE_Audio,
                                                      MEDIASUBTYPE_MPEGLAYER3,
                                                      FORMAT_WaveFormatEx,
                                                      0,
                                                      false,
                                                      {"E_FAIL"}},
                                           AcceptCase{"OtherFormatType",
                                                      MEDIATYPE_Audio,
                                                      MEDIASUBTYPE_MPEGLAYER3,
                                                      GUID_NULL,
                                                      30,
                                                      false,
                                                      {"E_FAIL"}},
                                           AcceptCase{"OtherSubtype",
                                                      MEDIATYPE_Audio,
                                                      GUID_NULL,
                                                      FORMAT_WaveFormatEx,
                                                      30,
                                                      false,
                                                      {"Not MEDIASUBTYPE_MPEGLAYER3"}},
                                           AcceptCase{"OtherMajorType",
                                                      GUID_NULL,
                                                      MEDIASUBTYPE_MPEGLAYER3,
                                                      FORMAT_WaveFormatEx,
                                                      30,
                                                      false,
                                                      {"Not MEDIATYPE_Audio"}}),
                         [](const ::testing::TestParamInfo<AcceptCase>& info) {
                             // GoogleTest builds the test's name from this, so case names must be
                             // unique and made of letters, digits and underscores.
                             return info.param.name;
                         });

// The agreed count is the larger of the requested one and a minimum, which is 1 normally and 2
// with loadByRingTone set.
struct BufferCountCase {
    const char* name;
    DWORD loadByRingTone;
    LONG requested;
    LONG agreed;
};

void PrintTo(const BufferCountCase& c, std::ostream* os) {
    *os << c.name;
}

class BufferCountTest : public PinFormatTest,
                        public ::testing::WithParamInterface<BufferCountCase> {};

// Ring tones come one frame a sample: a decoder that keeps its input sample
// until the next one would hold the only buffer, so there are at least two.
TEST_P(BufferCountTest, KeepsTheDownstreamCountAboveItsMinimum) {
    SetLoadByRingTone(GetParam().loadByRingTone);
    // Both settings have to give the same count and size, so the minimum does not depend on whose
    // allocator serves.
    for (bool ownAllocator : {true, false}) {
        SCOPED_TRACE(ownAllocator);
        SinkOptions options;
        options.requestedBuffers = GetParam().requested;
        options.ownAllocator = ownAllocator;
        SourceGraph graph(Frames(Cbr48k(), 10), options);
        ASSERT_TRUE(graph.Connected());
        EXPECT_EQ(graph.Sink().AgreedAllocator().cBuffers, GetParam().agreed);
        EXPECT_EQ(graph.Sink().AgreedAllocator().cbBuffer, 1925);
    }
}

// Requests below, at and above the minimum: for ring tones 0 and 1 are raised to 2, while 2 and 4
// stay.
INSTANTIATE_TEST_SUITE_P(
    Counts, BufferCountTest,
    ::testing::Values(BufferCountCase{"Zero", 0, 0, 1}, BufferCountCase{"One", 0, 1, 1},
                      BufferCountCase{"Four", 0, 4, 4}, BufferCountCase{"RingToneZero", 1, 0, 2},
                      BufferCountCase{"RingToneOne", 1, 1, 2},
                      BufferCountCase{"RingToneTwo", 1, 2, 2},
                      BufferCountCase{"RingToneFour", 1, 4, 4}),
    [](const ::testing::TestParamInfo<BufferCountCase>& info) { return info.param.name; });

TEST_F(PinFormatTest, AllocatorGrantingLessFailsItsNegotiation) {
    SinkOptions options;
    options.grantShortBy = 1;
    SourceGraph graph(Frames(Cbr48k(), 10), options);
    ASSERT_EQ(graph.LoadResult(), S_OK);
    LogCapture log;
    // The downstream allocator's 1924 bytes are refused; the pin's own serves.
    ASSERT_EQ(graph.Connect(), S_OK);
    // Exactly one line: the refusal is logged once, and the second negotiation, with the pin's own
    // allocator, logs nothing.
    EXPECT_EQ(log.Lines(), (Lines{"size is not correct"}));
    EXPECT_EQ(graph.Sink().AgreedAllocator().cbBuffer, 1925);
}

TEST_F(PinFormatTest, AllocatorRefusingThePropertiesLogsItsCode) {
    SinkOptions options;
    options.setPropertiesFailure = E_INVALIDARG;
    SourceGraph graph(Frames(Cbr48k(), 10), options);
    ASSERT_EQ(graph.LoadResult(), S_OK);
    LogCapture log;
    ASSERT_EQ(graph.Connect(), S_OK);
    // The code is printed as an unsigned decimal: E_INVALIDARG is 0x80070057, or 2147942487. The
    // line break at the end is part of the logged text.
    EXPECT_EQ(log.Lines(), (Lines{"pAlloc->SetProperties() hr = 2147942487\n"}));
}

// The buffer's address stands for its identity: it has to survive both the disconnection and a new
// connection that needs the same size.
TEST_F(PinFormatTest, RawFrameBufferIsKeptForTheSameAllowanceAndReplacedForAnother) {
    FrameSpec louder = Cbr48k();
    louder.kbps = 192;
    // Louder frames only past the 1200 that are averaged: not marked variable.
    SourceGraph graph(Concat({Frames(Cbr48k(), 1200), Frames(louder, 3)}));
    ASSERT_EQ(graph.LoadResult(), S_OK);
    CAudioPin* pPin = graph.Source().Pin();
    ASSERT_EQ(graph.Connect(), S_OK);
    const BYTE* const pFirst = pPin->m_pRawSample;
    // A connection is held by both pins, so each end is disconnected before the graph can be
    // connected again.
    ASSERT_EQ(graph.Graph().Disconnect(pPin), S_OK);
    ASSERT_EQ(graph.Graph().Disconnect(graph.Sink().InputPin()), S_OK);
    EXPECT_EQ(pPin->m_pRawSample, pFirst);
    ASSERT_EQ(graph.Connect(), S_OK);
    EXPECT_EQ(pPin->m_pRawSample, pFirst);
    EXPECT_EQ(pPin->m_nRawSampleSize, 385);

    // The reader now stands at a 576-byte frame.
    ASSERT_EQ(graph.Source().Filter()->m_pReader->SeekToFrame(1200), 1);
    ASSERT_EQ(graph.Graph().Disconnect(pPin), S_OK);
    ASSERT_EQ(graph.Graph().Disconnect(graph.Sink().InputPin()), S_OK);
    ASSERT_EQ(graph.Connect(), S_OK);
    // Only the size is compared here; a new block may happen to get the old address, so a changed
    // pointer would prove nothing.
    EXPECT_EQ(pPin->m_nRawSampleSize, 577);
    EXPECT_EQ(graph.Sink().AgreedAllocator().cbBuffer, 5 * 577);
}

TEST_F(PinFormatTest, RawFrameBufferThatCannotBeMadeFailsTheSizing) {
    SourceFilter source;
    const ScratchFile file(Frames(Cbr48k(), 10));
    ASSERT_EQ(source.Load(file.WidePath()), S_OK);
    HRESULT hr = S_OK;
    CMemAllocator* pAlloc = new CMemAllocator(NAME("Test allocator"), NULL, &hr);
    // A CMemAllocator starts with a reference count of 0; this reference keeps it alive during the
    // call, and the Release at the end deletes it.
    pAlloc->AddRef();
    ALLOCATOR_PROPERTIES request = {};
    request.cbAlign = 1;
    LogCapture log;
    // Armed only after loading, which allocates through CoTaskMemAlloc as well and would otherwise
    // use up the fault.
    pal::fault::FailNth(pal::fault::Site::TaskMemAlloc, 1);
    EXPECT_EQ(source.Pin()->DecideBufferSize(pAlloc, &request), E_FAIL);
    pal::fault::Reset();
    // The request keeps its size of 0 and the pin records no buffer, so no size is left standing
    // without memory behind it.
    EXPECT_EQ(request.cbBuffer, 0);
    EXPECT_EQ(source.Pin()->m_pRawSample, nullptr);
    EXPECT_EQ(source.Pin()->m_nRawSampleSize, 0);
    EXPECT_EQ(log.Lines(), (Lines{"size is zero"}));
    pAlloc->Release();
}

// The offered type is built from the frame header at the reader's position. Once the stream is
// played out no header can be read there, so the enumerator has nothing to give; stopping the
// graph makes the type available again without a new load.
TEST_F(PinFormatTest, AfterTheStreamsEndTheTypeFailsUntilTheFilterStops) {
    SourceGraph graph(Frames(Cbr48k(), 10));
    ASSERT_TRUE(graph.Connected());
    ASSERT_EQ(graph.PlayToEnd(), EC_COMPLETE);
    LogCapture log;
    HRESULT hr = S_OK;
    EXPECT_EQ(OfferedType(graph.Source().Pin(), &hr), nullptr);
    EXPECT_EQ(log.Lines(), (Lines{"Read frame header error", "Not valid frame"}));

    ASSERT_EQ(graph.Graph().Stop(), S_OK);
    AM_MEDIA_TYPE* pmt = OfferedType(graph.Source().Pin(), &hr);
    ASSERT_NE(pmt, nullptr);
    DeleteMediaType(pmt);
}

}  // namespace
}  // namespace tavik::test
