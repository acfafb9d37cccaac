// Every valid frame header against libmpg123, an independent decoder. A
// program of its own: libmpg123 is a package of the POSIX build only.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "header_fields.h"
#include "mpeg_builder.h"

namespace {

using namespace tavik::test;

// Every valid header against libmpg123's own decoding, all decoded one after
// the other by one reader, in an order that puts headers of equal bitrate,
// sample rate and padding but another layer next to each other.
std::vector<FrameSpec> EveryValidSpec() {
    const std::uint32_t kbpsValues[] = {8,   16,  24,  32,  40,  48,  56,  64,  80,  96,  112, 128,
                                        144, 160, 176, 192, 224, 256, 288, 320, 352, 384, 416, 448};
    const std::uint32_t rates[] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
    std::vector<FrameSpec> specs;
    for (Mpeg version : {Mpeg::V1, Mpeg::V2, Mpeg::V25}) {
        for (int layer : {1, 3}) {
            for (std::uint32_t kbps : kbpsValues) {
                for (std::uint32_t rate : rates) {
                    for (bool padding : {false, true}) {
                        const FrameSpec spec{version, layer,
                                             kbps,    rate,
                                             padding, static_cast<Channels>((kbps / 8 + rate) % 4)};
                        try {
                            FrameHeader(spec);
                        } catch (const std::invalid_argument&) {
                            continue;  // not a bitrate or rate of this version and layer
                        }
                        specs.push_back(spec);
                    }
                }
            }
        }
    }
    return specs;
}

struct Mpg123Deleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};

// libmpg123's view of the first of a few frames built to the FrameSpec. It syncs only
// when the frames lie where their headers say, so the builder's frame
// length is checked on the way.
HeaderFields DecodeWithMpg123(const FrameSpec& spec) {
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, Mpg123Deleter> handle(mpg123_new(nullptr, &error));
    if (!handle) throw std::runtime_error("mpg123_new failed");
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_open_feed(handle.get());
    const Bytes stream = Frames(spec, 6);
    mpg123_feed(handle.get(), stream.data(), stream.size());
    int result = mpg123_framebyframe_next(handle.get());
    while (result == MPG123_NEW_FORMAT) result = mpg123_framebyframe_next(handle.get());
    mpg123_frameinfo2 info{};
    if (result != MPG123_OK || mpg123_info2(handle.get(), &info) != MPG123_OK)
        throw std::runtime_error("libmpg123 found no frame");
    constexpr int kModeFlags[] = {1, 2, 4, 8};
    return {
        static_cast<int>(info.version),    4 - info.layer, static_cast<DWORD>(info.bitrate) * 1000,
        static_cast<DWORD>(info.rate),     spec.padding,   kModeFlags[info.mode],
        static_cast<DWORD>(info.framesize)};
}

TEST(HeaderDecodingOracle, EveryValidHeaderAgreesWithLibmpg123) {
    mpg123_init();
    std::vector<std::pair<HeaderFields, Bytes>> expected;
    for (const FrameSpec& spec : EveryValidSpec())
        expected.emplace_back(DecodeWithMpg123(spec), FrameHeader(spec));
    // 14 bitrates, 3 sample rates and 2 paddings for each version and layer.
    ASSERT_EQ(expected.size(), 3u * 2u * 14u * 3u * 2u);
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        const HeaderFields& x = a.first;
        const HeaderFields& y = b.first;
        return std::tie(x.version, x.sampleRate, x.padding, x.bitrate, x.layer) <
               std::tie(y.version, y.sampleRate, y.padding, y.bitrate, y.layer);
    });
    CMP3Reader reader;
    for (const auto& [fields, bytes] : expected) {
        ASSERT_EQ(reader.ParseFrameHeader(bytes.data()), 1);
        EXPECT_EQ(FieldsOf(reader), fields) << std::hex << int{bytes[1]} << ' ' << int{bytes[2]};
    }
}

}  // namespace
