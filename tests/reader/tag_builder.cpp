/*
 * Encodes a tag in two stages. Each frame is turned into bytes as soon as it is added, and Build()
 * then puts the header, extended header, frames, padding and footer together. SizeForm() therefore
 * affects only the frames added after it, and so does Unsynchronised() from version 2.4 on. The
 * other settings are read in Build() and can come in any order. The ID3v1 tag is laid out
 * separately at fixed offsets, and a scratch file puts finished bytes on disk for code that reads
 * by path.
 */
#include "tag_builder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "log_capture.h"

namespace tavik::test {

Bytes Chars(const std::string& bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

Bytes Utf16(const std::u16string& text, bool littleEndian, bool byteOrderMark) {
    Bytes out;
    auto put = [&](char16_t unit) {
        const auto high = static_cast<std::uint8_t>(unit >> 8);
        const auto low = static_cast<std::uint8_t>(unit & 0xFF);
        out.push_back(littleEndian ? low : high);
        out.push_back(littleEndian ? high : low);
    };
    // The mark takes the same path as the text, so its byte order always matches: FF FE for little
    // endian, FE FF for big endian.
    if (byteOrderMark) put(0xFEFF);
    for (char16_t unit : text) put(unit);
    return out;
}

Bytes TextBody(std::uint8_t encoding, const Bytes& text) {
    return Concat({{encoding}, text});
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes SyncsafeBytes(std::uint32_t value) {
    // Seven bits go into each byte, so 300 becomes 00 00 02 2C. Bits above the 28th are dropped.
    return {static_cast<std::uint8_t>((value >> 21) & 0x7F),
            static_cast<std::uint8_t>((value >> 14) & 0x7F),
            static_cast<std::uint8_t>((value >> 7) & 0x7F),
            static_cast<std::uint8_t>(value & 0x7F)};
}

Bytes BigEndianBytes(std::uint32_t value, int count) {
    Bytes out;
    // Starts at the highest byte kept: 0x012345 with a count of 3 gives 01 23 45. The count must
    // not exceed 4, as shifting a 32-bit value by 32 is undefined.
    for (int shift = 8 * (count - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    return out;
}

Bytes Unsynchronise(const Bytes& data) {
    Bytes out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        out.push_back(data[i]);
        if (data[i] != 0xFF) continue;
        // The end test comes first so that data[i + 1] is never read past the end. FF FF 41
        // becomes FF 00 FF 41: only the first FF has a following byte that needs the 0.
        if (i + 1 == data.size() || data[i + 1] == 0 || data[i + 1] >= 0xE0) out.push_back(0);
    }
    return out;
}

Id3v2Builder::Id3v2Builder(int major, int revision) : m_major(major), m_revision(revision) {}

Id3v2Builder& Id3v2Builder::Frame(const std::string& id, const Bytes& body, std::uint16_t flags) {
    const Bytes frame = FrameBytes(id, body, flags);
    m_frames.insert(m_frames.end(), frame.begin(), frame.end());
    return *this;
}

Id3v2Builder& Id3v2Builder::Text(const std::string& id, std::uint8_t encoding, const Bytes& text) {
    return Frame(id, TextBody(encoding, text));
}

Id3v2Builder& Id3v2Builder::FrameWithSizeBytes(const std::string& id, const Bytes& sizeBytes,
                                               const Bytes& body) {
    if (m_major == 2) return Raw(Concat({Chars(id), sizeBytes, body}));
    return Raw(Concat({Chars(id), sizeBytes, {0, 0}, body}));
}

Id3v2Builder& Id3v2Builder::Raw(const Bytes& bytes) {
    m_frames.insert(m_frames.end(), bytes.begin(), bytes.end());
    return *this;
}

Id3v2Builder& Id3v2Builder::SizeForm(FrameSize form) {
    m_sizeForm = form;
    return *this;
}

Id3v2Builder& Id3v2Builder::ExtendedHeader(std::uint32_t length) {
    // Also keeps length - 4 below from wrapping around. A length of 10 stores a size of 6 in
    // version 2.3 and 10 in 2.4, and zeros fill the rest.
    if (length < 6) throw std::invalid_argument("an extended header has at least 6 bytes");
    Bytes header = m_major >= 4 ? SyncsafeBytes(length) : BigEndianBytes(length - 4, 4);
    if (m_major >= 4) {
        header.push_back(1);  // one flag byte
        header.push_back(0);
    } else {
        header.push_back(0);  // two flag bytes
        header.push_back(0);
    }
    header.resize(length, 0);
    return RawExtendedHeader(header);
}

Id3v2Builder& Id3v2Builder::RawExtendedHeader(const Bytes& bytes) {
    m_extendedHeader = bytes;
    return *this;
}

Id3v2Builder& Id3v2Builder::Padding(std::size_t bytes) {
    m_padding = bytes;
    return *this;
}

Id3v2Builder& Id3v2Builder::Footer() {
    m_footer = true;
    return *this;
}

Id3v2Builder& Id3v2Builder::Unsynchronised() {
    m_unsynchronised = true;
    return *this;
}

Id3v2Builder& Id3v2Builder::HeaderFlags(std::uint8_t flags) {
    // Sets only header bits: 0x10 given here announces a footer without writing one.
    m_extraFlags |= flags;
    return *this;
}

Id3v2Builder& Id3v2Builder::DeclaredSize(std::uint32_t size) {
    m_declaredSize = size;
    return *this;
}

Bytes Id3v2Builder::SizeBytes(std::uint32_t size) const {
    switch (m_sizeForm) {
        case FrameSize::Syncsafe:
            return SyncsafeBytes(size);
        case FrameSize::Plain:
            return BigEndianBytes(size, 4);
        case FrameSize::Native:
            break;
    }
    // A forced form has already returned above, so even a 2.2 frame then gets four size bytes.
    // Below 128 the syncsafe and plain four-byte forms are identical; 200 is 00 00 01 48 against
    // 00 00 00 C8.
    if (m_major == 2) return BigEndianBytes(size, 3);
    return m_major >= 4 ? SyncsafeBytes(size) : BigEndianBytes(size, 4);
}

Bytes Id3v2Builder::FrameBytes(const std::string& id, const Bytes& body,
                               std::uint16_t flags) const {
    if (m_major == 2)
        return Concat({Chars(id), SizeBytes(static_cast<std::uint32_t>(body.size())), body});
    const auto format = static_cast<std::uint8_t>(flags & 0xFF);
    Bytes stored = body;
    // Each prefix goes in front of the previous ones, so the last one added is stored first. The
    // length prefix counts the body as passed in: FF 00 with flags 0x0003 is stored as 00 00 00 02
    // FF 00 00, and the frame size is 7.
    if (m_major >= 4) {
        if (m_unsynchronised) flags |= 0x0002;
        if (flags & 0x0002) stored = Unsynchronise(stored);
        if (format & 0x01)
            stored = Concat({SyncsafeBytes(static_cast<std::uint32_t>(body.size())), stored});
        if (format & 0x04) stored = Concat({{0x01}, stored});
        if (format & 0x40) stored = Concat({{0x80}, stored});
    } else {
        if (format & 0x20) stored = Concat({{0x80}, stored});
        if (format & 0x40) stored = Concat({{0x01}, stored});
        if (format & 0x80)
            stored = Concat({BigEndianBytes(static_cast<std::uint32_t>(body.size()), 4), stored});
    }
    return Concat({Chars(id),
                   SizeBytes(static_cast<std::uint32_t>(stored.size())),
                   {static_cast<std::uint8_t>(flags >> 8), static_cast<std::uint8_t>(flags & 0xFF)},
                   stored});
}

Bytes Id3v2Builder::Build() const {
    Bytes content = Concat({m_extendedHeader.value_or(Bytes{}), m_frames, Bytes(m_padding, 0)});
    std::uint8_t flags = m_extraFlags;
    if (m_extendedHeader) flags |= 0x40;
    if (m_footer) flags |= 0x10;
    if (m_unsynchronised) {
        flags |= 0x80;
        // From 2.4 on the frames were unsynchronised when added, so doing it here again would
        // double the zeros.
        if (m_major < 4) content = Unsynchronise(content);
    }
    // Taken after unsynchronisation, so inserted zeros count. The ten header bytes and the ten
    // footer bytes do not.
    const std::uint32_t size = m_declaredSize.value_or(static_cast<std::uint32_t>(content.size()));
    const Bytes version = {static_cast<std::uint8_t>(m_major),
                           static_cast<std::uint8_t>(m_revision)};
    Bytes tag = Concat({Chars("ID3"), version, {flags}, SyncsafeBytes(size), content});
    if (m_footer) tag = Concat({tag, Chars("3DI"), version, {flags}, SyncsafeBytes(size)});
    return tag;
}

Bytes Id3v1Tag::Build() const {
    Bytes tag(128, fill);
    auto put = [&](std::size_t offset, std::size_t width, const std::string& text) {
        // Longer text is cut at the field width without a terminator; shorter text leaves the fill
        // bytes behind it.
        for (std::size_t i = 0; i < width && i < text.size(); ++i)
            tag[offset + i] = static_cast<std::uint8_t>(text[i]);
    };
    put(0, 3, "TAG");
    put(3, 30, title);
    put(33, 30, artist);
    put(63, 30, album);
    put(93, 4, year);
    put(97, 30, comment);
    // Must follow the comment, whose last two bytes (125 and 126) it overwrites.
    if (track) {
        tag[125] = 0;
        tag[126] = *track;
    }
    tag[127] = genre;
    return tag;
}

ScratchFile::ScratchFile(const Bytes& contents) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/tavik-tag-XXXXXX";
    // mkstemp replaces the X characters in place, so the path is kept only after this call.
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) throw std::runtime_error("cannot create a scratch file");
    m_path = pattern;
    const ssize_t written = write(descriptor, contents.data(), contents.size());
    // Closed before the check so that the descriptor is released on failure too. A short write
    // counts as a failure.
    close(descriptor);
    if (written != static_cast<ssize_t>(contents.size()))
        throw std::runtime_error("cannot write the scratch file");
}

ScratchFile::~ScratchFile() {
    std::remove(m_path.c_str());
}

std::u16string ScratchFile::WidePath() const {
    return ToUtf16(m_path);
}

}  // namespace tavik::test
