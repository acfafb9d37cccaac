// The decoding renderer decodes what it is handed exactly as libmpg123
// decodes the whole file, however the bytes are cut into samples.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "decoding_sink.h"
#include "filter_graph.h"
#include "fixture_files.h"
#include "reference_tools.h"
#include "renderer.h"
#include "test_source.h"

namespace tavik::test {
namespace {

const CLSID kDecoderClsid = {
    0x5E6F7081, 0x92A3, 0x4B4C, {0x9D, 0xAE, 0xBF, 0xC0, 0xD1, 0xE2, 0xF3, 0x04}};

// Splits the bytes into consecutive blocks of `size`, the last one holding what is left: 1000
// bytes cut by 417 give 417, 417 and 166. Empty input gives no blocks. `size` must not be zero, or
// the loop would never advance.
std::vector<std::vector<uint8_t>> Cut(const std::vector<uint8_t>& bytes, size_t size) {
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t at = 0; at < bytes.size(); at += size) {
        blocks.emplace_back(
            bytes.begin() + static_cast<std::ptrdiff_t>(at),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + size)));
    }
    return blocks;
}

TEST(DecodingRenderer, WritesTheSamePcmAsLibmpg123DecodingTheFile) {
    const std::string fixture = HostFixture("tone-44k-stereo-128k-tagged.mp3");
    const Pcm direct = DecodeFileWithMpg123(fixture);
    ASSERT_FALSE(direct.samples.empty());
    const std::vector<uint8_t> audio = AudioBytes(ReadBytes(fixture));
    const std::string folder = NewTempFolder("decoding-test");
    const std::string wavPath = folder + "/pcm.wav";
    // A Layer III frame at 128 kbit/s and 44.1 kHz averages 144 * 128000 / 44100 = 417.96 bytes,
    // so blocks of 417 drift across the frame borders, 1000 splits frames midway, and 7205 spans
    // some 17 of them.
    for (const size_t cut : {size_t(417), size_t(1000), size_t(7205)}) {
        SCOPED_TRACE(cut);
        std::string error;
        render::DecodingSink sink(nullptr, render::OutputFile::Create(wavPath, &error));
        CTestSource* source = CTestSource::Create(Cut(audio, cut), S_FALSE);
        HRESULT hr = S_OK;
        render::CRenderer* renderer =
            render::CRenderer::Create(W("Decoder"), kDecoderClsid, &sink, &hr);
        ASSERT_NE(renderer, nullptr);
        {
            // The block drops the graph's reference before the test releases its own references to
            // the renderer and the source.
            ComPtr<graph::FilterGraph> graph = graph::FilterGraph::Create();
            graph->AddFilter(source, W("Source"));
            graph->AddFilter(renderer, W("Decoder"));
            ASSERT_EQ(graph->ConnectDirect(source->OutputPin(), renderer->InputPin(), nullptr),
                      S_OK);
            ASSERT_EQ(graph->Run(), S_OK);
            LONG code = 0;
            ASSERT_EQ(graph->WaitForCompletion(30000, &code), S_OK);
            EXPECT_EQ(code, EC_COMPLETE);
            graph->Stop();
        }
        renderer->Release();
        source->Release();
        ASSERT_TRUE(sink.Finish()) << sink.FailureText();
        const render::DecodedCounts decoded = sink.Decoded();
        EXPECT_EQ(decoded.sampleRate, direct.sampleRate);
        EXPECT_EQ(decoded.channels, direct.channels);
        // A PCM frame holds one sample per channel, while `direct.samples` counts the channels'
        // samples singly.
        EXPECT_EQ(static_cast<size_t>(decoded.pcmFrames * decoded.channels), direct.samples.size());
        const std::vector<uint8_t> wav = ReadBytes(wavPath);
        // 44 bytes of WAV header, then two bytes per sample. The size must match before memcmp,
        // which would otherwise read past the shorter buffer.
        ASSERT_EQ(wav.size(), 44 + direct.samples.size() * 2);
        EXPECT_EQ(std::memcmp(wav.data() + 44, direct.samples.data(), direct.samples.size() * 2),
                  0);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavik::test
