// Drives the tag readers on a file the way loading does, and collects the six
// tag texts for comparison.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "mp3_reader.h"
#include "tag_builder.h"

namespace tavik::test {

struct TagTexts {
    std::optional<std::u16string> title;
    std::optional<std::u16string> description;
    std::optional<std::u16string> artist;
    std::optional<std::u16string> copyright;
    std::optional<std::u16string> baseURL;
    std::optional<std::u16string> album;

    bool operator==(const TagTexts&) const = default;
};

void PrintTo(const TagTexts& texts, std::ostream* out);
// Reads a whole file.
Bytes ReadFileBytes(const std::string& path);
TagTexts TextsOf(const CMP3Reader& reader);

// A reader with the file open and the data start set, as loading leaves it
// before the tags are read. The log holds only what the readers write.
class TagReading {
  public:
    // The bytes, written to a scratch file.
    explicit TagReading(const Bytes& file, DWORD dataStart = 0);
    // A file read in place.
    explicit TagReading(const std::string& path, DWORD dataStart = 0);

    void ReadID3v2() { m_reader->ReadID3v2Tag(); }
    // Sets the audio end to the ID3v1 tag, as loading does before reading it.
    void ReadID3v1();
    // Both readers as loading calls them: ID3v2 when the data start holds
    // "ID3", ID3v1 when the last 128 bytes begin with "TAG".
    void ReadBoth();

    CMP3Reader& Reader() { return *m_reader; }
    TagTexts Texts() const { return TextsOf(*m_reader); }
    std::vector<std::string> Log() const { return m_log.Lines(); }

  private:
    void Open(const std::string& path);

    Bytes m_bytes;
    DWORD m_dataStart;
    std::unique_ptr<ScratchFile> m_scratch;
    std::unique_ptr<CMP3Reader> m_reader;
    LogCapture m_log;
};

}  // namespace tavik::test
