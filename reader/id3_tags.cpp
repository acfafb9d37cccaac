// Tag reading: the text of the leading ID3v2 tag, then of the trailing ID3v1
// tag for the fields that are still empty, and the accessors of that text.
#include <cstddef>
#include <new>

#include <objbase.h>
#include <widetext.h>

#include "file_layout.h"
#include "log_message.h"
#include "mp3_reader.h"

namespace {

using TagField = CID3String* CMP3Reader::*;

// Frame IDs compare as big-endian numbers of their ASCII letters.
template <std::size_t N>
constexpr DWORD FrameId(const char (&letters)[N]) {
    DWORD id = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        id = (id << 8) | static_cast<BYTE>(letters[i]);
    }
    return id;
}

struct FrameField {
    DWORD id;
    TagField field;
};

// The text frames the reader keeps; the first frame that fills a field wins.
constexpr FrameField kFrameFields[] = {
    {FrameId("TIT2"), &CMP3Reader::m_pTitle},   {FrameId("TIT3"), &CMP3Reader::m_pDescription},
    {FrameId("TOPE"), &CMP3Reader::m_pArtist},  {FrameId("TPE1"), &CMP3Reader::m_pArtist},
    {FrameId("TPE2"), &CMP3Reader::m_pArtist},  {FrameId("TCOP"), &CMP3Reader::m_pCopyright},
    {FrameId("XCOM"), &CMP3Reader::m_pBaseURL}, {FrameId("TALB"), &CMP3Reader::m_pAlbum},
    {FrameId("TOAL"), &CMP3Reader::m_pAlbum},
};

// The same frames under the three-letter IDs of version 2.2 tags (which have no XCOM).
constexpr FrameField kFrameFieldsV22[] = {
    {FrameId("TT2"), &CMP3Reader::m_pTitle},  {FrameId("TT3"), &CMP3Reader::m_pDescription},
    {FrameId("TOA"), &CMP3Reader::m_pArtist}, {FrameId("TP1"), &CMP3Reader::m_pArtist},
    {FrameId("TP2"), &CMP3Reader::m_pArtist}, {FrameId("TCR"), &CMP3Reader::m_pCopyright},
    {FrameId("TAL"), &CMP3Reader::m_pAlbum},  {FrameId("TOT"), &CMP3Reader::m_pAlbum},
};

constexpr DWORD kExtendedHeaderRead = 6;
constexpr LONG kID3v1FieldSize = 30;

// Tag header flags.
constexpr BYTE kTagUnsynchronised = 0x80;
constexpr BYTE kTagExtendedHeader = 0x40;  // version 2.2: the whole tag is compressed

struct TagHeader {
    BYTE major;
    BYTE flags;
    DWORD size;  // everything behind the 10-byte header, footer excluded
};

TagHeader ParseTagHeader(const BYTE* header) {
    return {header[3], header[5], Syncsafe(header + 6)};
}

bool IsVersion22(const TagHeader& tag) {
    return tag.major == 2;
}
bool HasSyncsafeFrameSizes(const TagHeader& tag) {
    return tag.major >= 4;
}
// Up to version 2.3 unsynchronisation covers everything behind the tag header;
// from version 2.4 on it is applied to frame bodies one by one.
bool IsWholeTagUnsynchronised(const TagHeader& tag) {
    return !HasSyncsafeFrameSizes(tag) && (tag.flags & kTagUnsynchronised);
}

// Undoes unsynchronisation in place: drops every 0 byte that follows an FF.
// afterFF carries the state across calls; returns the bytes kept.
DWORD Resynchronise(BYTE* data, DWORD size, bool& afterFF) {
    DWORD kept = 0;
    for (DWORD i = 0; i < size; ++i) {
        const BYTE b = data[i];
        if (afterFF && b == 0) {
            afterFF = false;
            continue;
        }
        data[kept++] = b;
        afterFF = b == 0xFF;
    }
    return kept;
}

// Reads the tag's bytes in order, resynchronising them when the whole tag is
// unsynchronised, and counts the bytes taken from the file.
class TagCursor {
  public:
    TagCursor(CMP3Reader& reader, bool unsynchronised)
        : m_reader(reader), m_unsynchronised(unsynchronised), m_consumed(kTagHeaderBytes) {}

    // Fills all count bytes; false at the end of the file or when access is refused.
    bool Read(BYTE* buffer, DWORD count) {
        DWORD filled = 0;
        while (filled < count) {
            const DWORD wanted = count - filled;
            const int got = m_reader.ReadData(buffer + filled, 1, wanted);
            if (got > 0) {
                m_consumed += static_cast<DWORD>(got);
            }
            if (got != static_cast<int>(wanted)) {
                return false;
            }
            filled += m_unsynchronised ? Resynchronise(buffer + filled, wanted, m_afterFF) : wanted;
        }
        return true;
    }

    // Passes over count bytes: seeking, or reading them when they must be resynchronised.
    bool Skip(DWORD count) {
        if (!m_unsynchronised) {
            if (m_reader.SeekFile(static_cast<LONG>(count), kSeekFromCurrent) < 0) {
                return false;
            }
            m_consumed += count;
            return true;
        }
        BYTE scratch[64];
        for (DWORD left = count; left > 0;) {
            const DWORD part = left < sizeof scratch ? left : DWORD{sizeof scratch};
            if (!Read(scratch, part)) {
                return false;
            }
            left -= part;
        }
        return true;
    }

    bool Unsynchronised() const { return m_unsynchronised; }
    // Bytes of the tag taken from the file so far, its header included.
    ULONGLONG Consumed() const { return m_consumed; }

  private:
    CMP3Reader& m_reader;
    const bool m_unsynchronised;
    bool m_afterFF = false;
    ULONGLONG m_consumed;
};

// Version 2.3 counts the extended header's size without its own 4 bytes, as a
// plain number; version 2.4 counts them, syncsafe.
bool SkipExtendedHeader(TagCursor& cursor, const TagHeader& tag) {
    BYTE head[kExtendedHeaderRead];
    if (!cursor.Read(head, sizeof head)) {
        LogMessage(W("ID3v2 Extended Header error"));
        return false;
    }
    const ULONGLONG length =
        HasSyncsafeFrameSizes(tag) ? ULONGLONG{Syncsafe(head)} : ULONGLONG{BigEndian(head, 4)} + 4;
    if (length < kExtendedHeaderRead || length > tag.size) {
        LogMessage(W("ID3v2 Extended Header error"));
        return false;
    }
    if (cursor.Skip(static_cast<DWORD>(length - kExtendedHeaderRead))) {
        return true;
    }
    // A failed seek has logged already; a resynchronising read stopped at the end of the file.
    if (cursor.Unsynchronised()) {
        LogMessage(W("ID3v2 Extended Header error"));
    }
    return false;
}

struct FrameHeader {
    DWORD id;
    DWORD size;
    DWORD prefix;         // bytes ahead of the text: group ID, data length
    bool unsynchronised;  // the body alone is unsynchronised
    bool readable;        // neither compressed nor encrypted
};

DWORD FrameHeaderSize(const TagHeader& tag) {
    return IsVersion22(tag) ? 6 : 10;
}

FrameHeader DecodeTagFrameHeader(const TagHeader& tag, const BYTE* raw) {
    if (IsVersion22(tag)) {
        return {BigEndian(raw, 3), BigEndian(raw + 3, 3), 0, false, true};
    }
    const BYTE format = raw[9];
    FrameHeader frame{BigEndian(raw, 4), BigEndian(raw + 4, 4), 0, false, true};
    if (!HasSyncsafeFrameSizes(tag)) {
        frame.readable = !(format & 0xC0);  // compression, encryption
        if (format & 0x20) {
            frame.prefix += 1;  // group ID
        }
        return frame;
    }
    // Some writers store plain sizes in version 2.4 tags; a byte with its top
    // bit set cannot be syncsafe.
    const bool plain = (raw[4] | raw[5] | raw[6] | raw[7]) & 0x80;
    if (!plain) {
        frame.size = Syncsafe(raw + 4);
    }
    frame.readable = !(format & 0x0C);  // compression, encryption
    if (format & 0x40) {
        frame.prefix += 1;  // group ID
    }
    if (format & 0x01) {
        frame.prefix += 4;  // data length indicator
    }
    frame.unsynchronised = (format & 0x02) || (tag.flags & kTagUnsynchronised);
    return frame;
}

TagField FieldOf(const TagHeader& tag, DWORD id) {
    if (IsVersion22(tag)) {
        for (const FrameField& known : kFrameFieldsV22) {
            if (known.id == id) {
                return known.field;
            }
        }
    } else {
        for (const FrameField& known : kFrameFields) {
            if (known.id == id) {
                return known.field;
            }
        }
    }
    return nullptr;
}

// Fills the frame's field from its body when the field is still empty. A text
// that cannot be read (compressed, encrypted, or shorter than the data its
// flags announce) leaves the field to later frames.
bool HasText(const CID3String* text) {
    return text && text->GetText() && text->GetText()[0] != 0;
}

// A later tag of a stack fills the fields that earlier tags left without text.
bool IsOpen(const CID3String* text, bool laterTag) {
    return laterTag ? !HasText(text) : !text;
}

void KeepFrameText(CMP3Reader& reader, const TagHeader& tag, const FrameHeader& frame, BYTE* body,
                   bool laterTag) {
    const TagField field = FieldOf(tag, frame.id);
    if (!field || !IsOpen(reader.*field, laterTag) || !frame.readable ||
        frame.prefix > frame.size) {
        return;
    }
    BYTE* text = body + frame.prefix;
    DWORD size = frame.size - frame.prefix;
    bool afterFF = false;
    if (frame.unsynchronised) {
        size = Resynchronise(text, size, afterFF);
    }
    CID3String* kept = new (std::nothrow) CID3String(text, static_cast<LONG>(size));
    if (!laterTag) {
        reader.*field = kept;
        return;
    }
    // An empty frame never takes the place of what an earlier tag left.
    if (!HasText(kept)) {
        delete kept;
        return;
    }
    delete (reader.*field);
    reader.*field = kept;
}

// The file's size, to refuse frames that claim more bytes than the file holds.
bool MeasureFile(CMP3Reader& reader, ULONGLONG* size) {
    if (reader.SeekFile(0, kSeekFromEnd) < 0) {
        return false;
    }
    const LONG end = reader.TellFile();
    if (end < 0) {
        return false;
    }
    *size = static_cast<ULONGLONG>(end);
    return true;
}

LPCWSTR TextOf(const CID3String* text) {
    return text ? text->GetText() : nullptr;
}

}  // namespace

void CMP3Reader::ReadID3v2Tag() {
    ReadID3v2TagAt(m_nlDataStart, false);
}

void CMP3Reader::ReadID3v2TagAt(DWORD start, bool laterTag) {
    ULONGLONG fileSize = 0;
    if (!MeasureFile(*this, &fileSize)) {
        return;
    }
    if (SeekFile(static_cast<LONG>(start), kSeekFromStart) < 0) {
        return;
    }

    BYTE header[kTagHeaderBytes];
    if (ReadData(header, 1, sizeof header) < static_cast<int>(sizeof header)) {
        LogMessage(W("Read frame header error"));
        return;
    }
    const TagHeader tag = ParseTagHeader(header);
    if (IsVersion22(tag) && (tag.flags & kTagExtendedHeader)) {
        LogMessage(W("ID3v2.2 compressed tag"));
        return;
    }
    TagCursor cursor(*this, IsWholeTagUnsynchronised(tag));
    if ((tag.flags & kTagExtendedHeader) && !SkipExtendedHeader(cursor, tag)) {
        return;
    }

    const ULONGLONG tagEnd = ULONGLONG{kTagHeaderBytes} + tag.size;
    const ULONGLONG bodyLimit = fileSize > start ? fileSize - start : 0;
    BYTE raw[10];
    for (;;) {
        // Once title, artist and album are filled the rest of the tag is not read.
        if (!IsOpen(m_pTitle, laterTag) && !IsOpen(m_pArtist, laterTag) &&
            !IsOpen(m_pAlbum, laterTag)) {
            return;
        }
        if (!cursor.Read(raw, FrameHeaderSize(tag))) {
            LogMessage(W("ID3v2 frame info error"));
            return;
        }
        const FrameHeader frame = DecodeTagFrameHeader(tag, raw);
        // An ID of 0 is padding, the normal end of a tag whose fields are not all filled.
        if (frame.size == 0 || frame.id == 0 || cursor.Consumed() + frame.size > tagEnd) {
            LogMessage(W("Exceed ID3 frame length"));
            return;
        }
        // Nothing is reserved for more than the file can still supply.
        if (cursor.Consumed() + frame.size > bodyLimit) {
            LogMessage(W("ID3v2 frame data error"));
            return;
        }
        BYTE* body = static_cast<BYTE*>(CoTaskMemAlloc(frame.size));
        if (!body) {
            LogMessage(W("Memory not enough!"));
            return;
        }
        if (!cursor.Read(body, frame.size)) {
            LogMessage(W("ID3v2 frame data error"));
            CoTaskMemFree(body);
            return;
        }
        // Resynchronised, a frame's stored bytes may reach beyond the tag.
        if (cursor.Consumed() > tagEnd) {
            LogMessage(W("Exceed ID3 frame length"));
            CoTaskMemFree(body);
            return;
        }
        KeepFrameText(*this, tag, frame, body, laterTag);
        CoTaskMemFree(body);
    }
}

void CMP3Reader::ReadID3v1Tag() {
    if (m_pTitle && (m_pArtist || m_pAlbum)) {
        return;
    }
    if (SeekFile(-kID3v1Bytes, kSeekFromEnd) < 0) {
        LogMessage(W("Error!!! Move to last 128 bytes of file."));
        return;
    }
    BYTE tag[kID3v1Bytes];
    if (ReadData(tag, 1, sizeof tag) != kID3v1Bytes) {
        LogMessage(W("Error!!! read ID3v1 TAG."));
        return;
    }
    // Offsets of title, artist, album and comment; the comment's last two bytes
    // may hold a track number, which stays behind the text's terminator.
    const struct {
        LONG offset;
        TagField field;
    } fields[] = {
        {3, &CMP3Reader::m_pTitle},
        {33, &CMP3Reader::m_pArtist},
        {63, &CMP3Reader::m_pAlbum},
        {97, &CMP3Reader::m_pDescription},
    };
    for (const auto& v1 : fields) {
        CID3String*& text = this->*v1.field;
        if (text) {
            continue;
        }
        text = new (std::nothrow) CID3String();
        if (text) {
            text->Assign(0, tag + v1.offset, kID3v1FieldSize);
        }
    }
}

LPCWSTR CMP3Reader::GetTitle() const {
    return TextOf(m_pTitle);
}
LPCWSTR CMP3Reader::GetDescription() const {
    return TextOf(m_pDescription);
}
LPCWSTR CMP3Reader::GetArtist() const {
    return TextOf(m_pArtist);
}
LPCWSTR CMP3Reader::GetCopyright() const {
    return TextOf(m_pCopyright);
}
LPCWSTR CMP3Reader::GetBaseURL() const {
    return TextOf(m_pBaseURL);
}
LPCWSTR CMP3Reader::GetAlbum() const {
    return TextOf(m_pAlbum);
}
