// Writes the seed inputs that the fixture builders make: stream layouts of
// every version and layer, Xing frames, junk, ID3v2 tags of each version with
// their flags, ID3v1 tags, damaged and cut streams, and tag text frame
// bodies in every encoding. Usage: tavik_fuzz_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mpeg_builder.h"
#include "tag_builder.h"

using namespace tavik::test;

namespace {

// The name becomes the file name in the output folder, so it must be unique across all three
// lists: a later seed of the same name would overwrite the earlier one.
struct Seed {
    const char* name;
    Bytes bytes;
};

const FrameSpec kCbr44k{};
// A Layer III frame at 128 kbit/s and 48000 Hz takes 144 * 128000 / 48000 = 384 bytes with no
// remainder, so a frame's offset in such a stream is its number times 384.
const FrameSpec kCbr48k{Mpeg::V1, 3, 128, 48000};
const FrameSpec kMono22k{Mpeg::V2, 3, 64, 22050, false, Channels::Mono};
const FrameSpec kMpeg25{Mpeg::V25, 3, 32, 11025};
const FrameSpec kLayer1{Mpeg::V1, 1, 448, 48000};
const FrameSpec kLow64k{Mpeg::V1, 3, 64, 48000};
const FrameSpec kHigh320k{Mpeg::V1, 3, 320, 48000};

// The album is fixed, so it differs from the "Album 2" of the ID3v2 tag that one seed pairs with
// this one.
Bytes Id3v1(const std::string& title, const std::string& artist) {
    Id3v1Tag tag;
    tag.title = title;
    tag.artist = artist;
    tag.album = "Album";
    tag.comment = "Comment";
    tag.track = 3;
    return tag.Build();
}

// Works on its own copy of the stream. The offset must lie inside it, as nothing checks that. At
// 384 * 10 the byte hit is the first of the eleventh frame, whose 0xFF sync byte becomes 0 while
// its neighbours stay whole.
Bytes Damaged(Bytes stream, std::size_t at) {
    stream[at] = 0x00;
    return stream;
}

// The count must not exceed the stream's size, or the unsigned subtraction wraps. Twelve frames of
// 384 bytes are 4608 bytes; less 100 that leaves 4508, so the last frame keeps 284 bytes.
Bytes CutShort(Bytes stream, std::size_t bytes) {
    stream.resize(stream.size() - bytes);
    return stream;
}

// In the rising-bitrate seed, 1200 frames of 192 bytes put 230400 bytes before the first 320
// kbit/s frame, so the change of rate comes late in the file. The three-byte seed is a frame
// header that lacks its fourth byte.
std::vector<Seed> StreamSeeds() {
    return {
        {"cbr-44k", Frames(kCbr44k, 40)},
        {"cbr-48k", Frames(kCbr48k, 40)},
        {"mono-22k-mpeg2", Frames(kMono22k, 40)},
        {"mpeg25-11k", Frames(kMpeg25, 30)},
        {"layer1-48k", Frames(kLayer1, 30)},
        {"padded-mix", Concat({Frames(kCbr44k, 3), Frames({Mpeg::V1, 3, 128, 44100, true}, 3),
                               Frames(kCbr44k, 3)})},
        {"rising-bitrate-not-vbr", Concat({Frames(kLow64k, 1200), Frames(kHigh320k, 20)})},
        {"xing-with-count", Concat({XingFrame(kCbr44k, 20), Frames(kCbr44k, 20)})},
        {"xing-without-count", Concat({XingFrame(kCbr44k, std::nullopt), Frames(kCbr44k, 10)})},
        {"xing-off-grid", Concat({XingFrame(kMono22k, 10, 21), Frames(kMono22k, 10)})},
        {"junk-then-frames", Concat({Junk(100), Frames(kCbr48k, 20)})},
        {"riff-start", Concat({Chars("RIFF"), Junk(40, 0x11), Frames(kCbr48k, 5)})},
        {"damaged-mid-stream", Damaged(Frames(kCbr48k, 20), 384 * 10)},
        {"last-frame-cut", CutShort(Frames(kCbr48k, 12), 100)},
        {"one-frame", Frames(kCbr48k, 1)},
        {"three-bytes", Bytes{0xFF, 0xFB, 0x90}},
        {"empty", Bytes{}},
    };
}

// An ID3v2 tag goes before the audio and an ID3v1 tag after it, since readers look for the latter
// in the file's last 128 bytes. The declared size of 100000 is more than the tag and 20 frames can
// fill. The odd UTF-16 title holds a byte order mark and half a unit, with an ID3v1 title behind
// it.
std::vector<Seed> TaggedSeeds() {
    const Bytes audio = Frames(kCbr44k, 20);
    return {
        {"id3v24-title-artist-album", Concat({Id3v2Builder(4)
                                                  .Text("TIT2", 3, Chars("T\xC3\xADtulo"))
                                                  .Text("TPE1", 0, Chars("Artist"))
                                                  .Text("TALB", 1, Utf16(u"Album", true, true))
                                                  .Padding(64)
                                                  .Build(),
                                              audio})},
        {"id3v23-extended-header", Concat({Id3v2Builder(3)
                                               .ExtendedHeader(10)
                                               .Text("TCOP", 0, Chars("(c)"))
                                               .Text("XCOM", 0, Chars("http://example.com/"))
                                               .Text("TIT3", 2, Utf16(u"Desc", false, false))
                                               .Build(),
                                           audio})},
        {"id3v22-three-letter-ids",
         Concat({Id3v2Builder(2).Text("TT2", 0, Chars("Title")).Text("TP1", 0, Chars("A")).Build(),
                 audio})},
        {"id3v24-footer",
         Concat({Id3v2Builder(4).Text("TIT2", 0, Chars("Footer")).Footer().Build(), audio})},
        {"id3v23-unsynchronised",
         Concat({Id3v2Builder(3)
                     .Text("TIT2", 1, Utf16(u"\u00FF\u00FE\u00E0", true, true))
                     .Unsynchronised()
                     .Build(),
                 audio})},
        {"id3v24-frame-flags", Concat({Id3v2Builder(4)
                                           .Frame("TIT2", TextBody(0, Chars("Grouped")), 0x0040)
                                           .Frame("TPE1", TextBody(0, Chars("Sized")), 0x0001)
                                           .Build(),
                                       audio})},
        {"id3v2-then-zeros",
         Concat({Id3v2Builder(4).Text("TIT2", 0, Chars("Gap")).Build(), Junk(500), audio})},
        {"id3v2-size-past-end",
         Concat(
             {Id3v2Builder(4).Text("TIT2", 0, Chars("Big")).DeclaredSize(100000).Build(), audio})},
        {"id3v2-odd-utf16-title",
         Concat({Id3v2Builder(4).Text("TIT2", 1, Bytes{0xFF, 0xFE, 0x41}).Build(), audio,
                 Id3v1("V1 title", "V1 artist")})},
        {"id3v1-only", Concat({audio, Id3v1("Title", "Artist")})},
        {"id3v2-album-and-id3v1", Concat({Id3v2Builder(3).Text("TALB", 0, Chars("Album 2")).Build(),
                                          audio, Id3v1("Title", "")})},
    };
}

// Bare frame bodies, without tag or frame headers, as the tag target converts its raw input
// directly. The first byte picks the encoding: 0 to 3 are the ones ID3v2 defines, and 5 is none of
// them. The last UTF-8 character takes four bytes, hence two units in UTF-16.
std::vector<Seed> FrameBodySeeds() {
    return {
        {"body-utf16-le-mark", Bytes{0x01, 0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00}},
        {"body-utf16-be-mark", Bytes{0x01, 0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}},
        {"body-utf16-no-mark", Bytes{0x01, 0x00, 0x41, 0x00, 0x42}},
        {"body-utf16-be", Bytes{0x02, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42}},
        {"body-utf8", Concat({Bytes{0x03}, Chars("caf\xC3\xA9 \xF0\x9F\x8E\xB5")})},
        {"body-latin1-nul", Bytes{0x00, 0x54, 0x65, 0x73, 0x74, 0x00, 0x78}},
        {"body-odd-utf16", Bytes{0x01, 0xFF, 0xFE, 0x41}},
        {"body-bad-encoding", Bytes{0x05, 0x61, 0x62, 0x63}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // All three lists are built before the first file is written, and they live until the loop
    // ends.
    for (const auto& seeds : {StreamSeeds(), TaggedSeeds(), FrameBodySeeds()}) {
        for (const Seed& seed : seeds) {
            // A failed open sets the stream's fail state, so the one test after the write catches
            // it too.
            std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()),
                      static_cast<std::streamsize>(seed.bytes.size()));
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", (folder / seed.name).c_str());
                return 1;
            }
        }
    }
    return 0;
}
