// Builds ID3 tags byte by byte, so that each test states its tag in a few
// lines: ID3v2 tags of versions 2.2, 2.3 and 2.4 with their header flags,
// extended header, frame format flags, frame size forms, padding, footer and
// unsynchronisation, and ID3v1 / ID3v1.1 tags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavik::test {

using Bytes = std::vector<std::uint8_t>;

// Text bodies as a tagger writes them.
Bytes Chars(const std::string& bytes);  // the bytes as given: ASCII, Latin-1, UTF-8
Bytes Utf16(const std::u16string& text, bool littleEndian, bool byteOrderMark);
// An ID3v2 text frame body: the encoding byte, then the text.
Bytes TextBody(std::uint8_t encoding, const Bytes& text);

Bytes Concat(std::initializer_list<Bytes> parts);

// The 28-bit syncsafe form, most significant group first.
Bytes SyncsafeBytes(std::uint32_t value);
Bytes BigEndianBytes(std::uint32_t value, int count);
// Inserts a 0 behind every FF that is followed by 0 or by a byte of 0xE0 and
// above, and behind a final FF.
Bytes Unsynchronise(const Bytes& data);

// How the frame size is written in a frame header.
enum class FrameSize {
    Native,    // 2.2: 3 plain bytes; 2.3: 4 plain bytes; 2.4: syncsafe
    Syncsafe,  // syncsafe whatever the version
    Plain,     // plain 4 bytes whatever the version
};

class Id3v2Builder {
  public:
    explicit Id3v2Builder(int major = 4, int revision = 0);

    // A frame; format flags of 2.3 and 2.4 add the bytes they announce in front
    // of the body (group ID, data length, decompressed size, encryption method),
    // and the 2.4 unsynchronisation flag unsynchronises the body.
    Id3v2Builder& Frame(const std::string& id, const Bytes& body, std::uint16_t flags = 0);
    Id3v2Builder& Text(const std::string& id, std::uint8_t encoding, const Bytes& text);
    // A frame whose size bytes (three in 2.2, else four) are given as stored.
    Id3v2Builder& FrameWithSizeBytes(const std::string& id, const Bytes& sizeBytes,
                                     const Bytes& body);
    // Bytes written where a frame would stand, as they are.
    Id3v2Builder& Raw(const Bytes& bytes);

    Id3v2Builder& SizeForm(FrameSize form);
    // An extended header of the given total length in the version's own form
    // (2.3: plain size without its 4 bytes; 2.4: syncsafe size including them).
    Id3v2Builder& ExtendedHeader(std::uint32_t length);
    // The header's extended-header flag with these bytes as the extended header.
    Id3v2Builder& RawExtendedHeader(const Bytes& bytes);
    Id3v2Builder& Padding(std::size_t bytes);
    Id3v2Builder& Footer();
    // 2.2 and 2.3: the whole tag behind the header; 2.4: the header flag and
    // every frame body, each frame flagged.
    Id3v2Builder& Unsynchronised();
    Id3v2Builder& HeaderFlags(std::uint8_t flags);   // ORed into the computed flags
    Id3v2Builder& DeclaredSize(std::uint32_t size);  // overrides the tag size

    Bytes Build() const;

  private:
    Bytes FrameBytes(const std::string& id, const Bytes& body, std::uint16_t flags) const;
    Bytes SizeBytes(std::uint32_t size) const;

    int m_major;
    int m_revision;
    FrameSize m_sizeForm = FrameSize::Native;
    std::uint8_t m_extraFlags = 0;
    bool m_unsynchronised = false;
    bool m_footer = false;
    std::optional<Bytes> m_extendedHeader;
    std::optional<std::uint32_t> m_declaredSize;
    Bytes m_frames;
    std::size_t m_padding = 0;
};

// A 128-byte ID3v1 tag. Fields are written as given and filled with the fill
// byte; a track number makes it ID3v1.1 (comment byte 28 is 0, byte 29 the track).
struct Id3v1Tag {
    std::string title;
    std::string artist;
    std::string album;
    std::string year;
    std::string comment;
    std::optional<std::uint8_t> track;
    std::uint8_t genre = 255;
    std::uint8_t fill = 0;

    Bytes Build() const;
};

// A file in the temporary folder, removed when the object goes.
class ScratchFile {
  public:
    explicit ScratchFile(const Bytes& contents);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& Path() const { return m_path; }
    std::u16string WidePath() const;

  private:
    std::string m_path;
};

}  // namespace tavik::test
