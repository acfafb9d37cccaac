/*
 * Opens an MP3 reader on test bytes or on a named file, runs its tag readers and copies six texts
 * out as owned strings for comparison. Both constructors finish in Open, which creates the reader
 * that the Read methods work on. The reader takes its data from the file on disk, while m_bytes
 * keeps the same contents in memory, so that signatures and the ID3v1 position can be found
 * without moving the reader.
 */
#include "id3_tag_reading.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tavik::test {

namespace {

std::optional<std::u16string> Copy(LPCWSTR text) {
    // Null stays distinct from empty: a field with no string compares unequal to one holding "".
    if (!text) return std::nullopt;
    return AsUtf16(text);
}

void Print(std::ostream* out, const char* name, const std::optional<std::u16string>& text) {
    *out << name << '=';
    if (text)
        *out << '"' << ToUtf8(*text) << '"';
    else
        *out << "null";
    *out << ' ';
}

bool HoldsAt(const Bytes& bytes, std::size_t offset, const char* signature) {
    const std::string expected(signature);
    if (offset + expected.size() > bytes.size()) return false;
    return std::equal(expected.begin(), expected.end(), bytes.begin() + static_cast<long>(offset));
}

}  // namespace

void PrintTo(const TagTexts& texts, std::ostream* out) {
    Print(out, "title", texts.title);
    Print(out, "description", texts.description);
    Print(out, "artist", texts.artist);
    Print(out, "copyright", texts.copyright);
    Print(out, "baseURL", texts.baseURL);
    Print(out, "album", texts.album);
}

TagTexts TextsOf(const CMP3Reader& reader) {
    return {Copy(reader.GetTitle()),     Copy(reader.GetDescription()), Copy(reader.GetArtist()),
            Copy(reader.GetCopyright()), Copy(reader.GetBaseURL()),     Copy(reader.GetAlbum())};
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TagReading::TagReading(const Bytes& file, DWORD dataStart)
    : m_bytes(file), m_dataStart(dataStart), m_scratch(std::make_unique<ScratchFile>(file)) {
    Open(m_scratch->Path());
}

TagReading::TagReading(const std::string& path, DWORD dataStart)
    : m_bytes(ReadFileBytes(path)), m_dataStart(dataStart) {
    Open(path);
}

void TagReading::Open(const std::string& path) {
    m_reader = std::make_unique<CMP3Reader>();
    if (m_reader->OpenFile(AsWide<WCHAR>(ToUtf16(path)).c_str()) != 1)
        throw std::runtime_error("cannot open " + path);
    m_reader->m_nlDataStart = m_dataStart;
    // Clearing comes last, so lines logged while opening stay out of Log().
    m_log.Clear();
}

void TagReading::ReadID3v1() {
    // Needs 128 bytes or more, or the unsigned subtraction wraps; 532 bytes give 404.
    m_reader->m_nlEnd = static_cast<DWORD>(m_bytes.size() - 128);
    m_reader->ReadID3v1Tag();
}

void TagReading::ReadBoth() {
    // ID3v2 goes first because ID3v1 fills what it left empty.
    if (HoldsAt(m_bytes, m_dataStart, "ID3")) ReadID3v2();
    if (m_bytes.size() >= 128 && HoldsAt(m_bytes, m_bytes.size() - 128, "TAG")) ReadID3v1();
}

}  // namespace tavik::test
