// The tag text conversions and the tag readers on arbitrary bytes: the input
// as an ID3v2 text frame's body, as text in the encoding its first byte
// names, and as a file whose start the ID3v2 reader and whose last 128 bytes
// the ID3v1 reader take for their tags.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <windows.h>

#include "fuzz_check.h"
#include "id3_string.h"
#include "input_file.h"
#include "mp3_reader.h"

using tavik::fuzz::InputFile;
using tavik::fuzz::WideLength;

// The string's bookkeeping, which a friend may read.
struct ID3StringInternals {
    static LONG Length(const CID3String& text) { return text.m_nLength; }
    static LONG Encoding(const CID3String& text) { return text.m_nEncoding; }
};

namespace {

// A text, when there is one, is terminated right after the units the
// conversion counted, and UTF-16 text holds no unit of 0 before that.
void CheckText(const CID3String& text, unsigned encoding) {
    const LONG length = ID3StringInternals::Length(text);
    TAVIK_FUZZ_REQUIRE(length >= 0);
    LPCWSTR units = text.GetText();
    if (!units) return;
    TAVIK_FUZZ_REQUIRE(units[length] == 0);
    const std::size_t terminated = WideLength(units);
    TAVIK_FUZZ_REQUIRE(terminated <= static_cast<std::size_t>(length));
    const bool utf16 = encoding == 1 || encoding == 2;
    TAVIK_FUZZ_REQUIRE(!utf16 || terminated == static_cast<std::size_t>(length));
}

void ConvertFrameBody(const std::uint8_t* data, std::size_t size) {
    const CID3String text(data, static_cast<LONG>(size));
    CheckText(text, size > 0 ? data[0] : 0);
}

void ConvertWithEncodingByte(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    CID3String text;
    const LONG converted = text.Assign(data[0], data + 1, static_cast<LONG>(size - 1));
    TAVIK_FUZZ_REQUIRE(converted == 0 || converted == 1);
    // No text at all counts as success before the encoding is looked at.
    TAVIK_FUZZ_REQUIRE(data[0] <= 3 || converted == 0 || size == 1);
    CheckText(text, data[0]);
}

void ReadTags(const InputFile& file) {
    auto reader = std::make_unique<CMP3Reader>();
    if (reader->OpenFile(file.WidePath()) != kReaderOk) std::abort();
    reader->ReadID3v2Tag();
    reader->ReadID3v1Tag();
    for (LPCWSTR text : {reader->GetTitle(), reader->GetDescription(), reader->GetArtist(),
                         reader->GetCopyright(), reader->GetBaseURL(), reader->GetAlbum()}) {
        if (text) WideLength(text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tavik::fuzz::UsePrivateRegistry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ConvertFrameBody(data, size);
    ConvertWithEncodingByte(data, size);
    static InputFile file("tags");
    file.Write(data, size);
    ReadTags(file);
    return 0;
}
