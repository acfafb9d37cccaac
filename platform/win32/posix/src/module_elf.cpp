/*
 * Finds the version note of an ELF file by parsing the file's bytes, for either word size and
 * either byte order. A call is answered from a table keyed by path when the file's stamp still
 * matches. Otherwise the identification bytes choose a layout, the section or segment table gives
 * the note regions, and these are walked until one yields the note. Threads share the table under
 * its lock, which is not held while a file is read.
 */
#include "module_elf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "file_stamp.h"

namespace pal::module {
namespace {

// Note regions larger than this hold no version note of ours.
constexpr std::uint64_t kMaxNoteRegion = 1 << 20;

using Bytes = std::vector<std::uint8_t>;

// Where the fields that lead to the notes sit, in ELF32 and in ELF64.
struct HeaderFormat {
    // size is the header's length and word the width of an address-sized field, both in bytes; the
    // others are byte offsets into the header.
    std::size_t size, word, segmentTable, sectionTable, segmentEntry, segments, sectionEntry,
        sections;
};
constexpr HeaderFormat kHeader32{52, 4, 0x1C, 0x20, 0x2A, 0x2C, 0x2E, 0x30};
constexpr HeaderFormat kHeader64{64, 8, 0x20, 0x28, 0x36, 0x38, 0x3A, 0x3C};

// An entry of the section table or of the segment table.
struct EntryFormat {
    std::uint32_t noteType;  // SHT_NOTE or PT_NOTE
    // entrySize is the least length an entry must have; the others are byte offsets within the
    // entry.
    std::size_t type, offset, size, align, entrySize;
};
constexpr EntryFormat kSection32{7, 0x04, 0x10, 0x14, 0x20, 0x28};
constexpr EntryFormat kSection64{7, 0x04, 0x18, 0x20, 0x30, 0x40};
constexpr EntryFormat kSegment32{4, 0x00, 0x04, 0x10, 0x1C, 0x20};
constexpr EntryFormat kSegment64{4, 0x00, 0x08, 0x20, 0x30, 0x38};

// Does no bounds check: the caller makes sure that offset + width lies within bytes, and width is
// at most 8. The bytes 01 02 give 0x0102 in big-endian order and 0x0201 in little-endian.
std::uint64_t Unpack(const Bytes& bytes, std::size_t offset, std::size_t width, bool bigEndian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const std::uint64_t byte = bytes[offset + i];
        value = bigEndian ? (value << 8) | byte : value | (byte << (8 * i));
    }
    return value;
}

class File {
  public:
    explicit File(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat status;
        // If fstat fails, m_size stays 0 and Read refuses any range that is not empty.
        if (m_fd >= 0 && fstat(m_fd, &status) == 0)
            m_size = static_cast<std::uint64_t>(status.st_size);
    }
    ~File() {
        if (m_fd >= 0) close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Exactly length bytes at offset, all inside the file.
    bool Read(std::uint64_t offset, std::uint64_t length, Bytes* bytes) const {
        // Compared by subtraction because offset and length come from the file, and their sum
        // could wrap around.
        if (offset > m_size || length > m_size - offset) return false;
        bytes->resize(static_cast<std::size_t>(length));
        std::size_t done = 0;
        while (done < bytes->size()) {
            // pread may give fewer bytes than asked, so the loop goes on from done. A result of 0
            // means that the file has become shorter since its size was taken, and the read fails.
            const ssize_t got = pread(m_fd, bytes->data() + done, bytes->size() - done,
                                      static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

  private:
    int m_fd;
    std::uint64_t m_size = 0;
};

struct Region {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t align;
};

enum class Walk { Found, Absent, Damaged };

// Rounds up to a multiple of align, which must not be 0: with align 4, 18 becomes 20 and 20 stays
// 20.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t align) {
    return (value + align - 1) / align * align;
}

// Looks for the version note among the notes of one region.
Walk FindInRegion(const Bytes& notes, std::uint64_t regionAlign, bool bigEndian,
                  VS_FIXEDFILEINFO* info) {
    // Any alignment but 8 counts as 4, also a 0 from the file, which AlignUp could not divide by.
    const std::uint64_t align = regionAlign == 8 ? 8 : 4;
    const std::uint64_t size = notes.size();
    std::uint64_t pos = 0;
    // A note starts with three 4-byte fields; fewer than 12 bytes left over end the walk without
    // counting as damage.
    while (pos + 12 <= size) {
        const std::uint64_t nameSize = Unpack(notes, pos, 4, bigEndian);
        const std::uint64_t descSize = Unpack(notes, pos + 4, 4, bigEndian);
        const std::uint64_t type = Unpack(notes, pos + 8, 4, bigEndian);
        const std::uint64_t name = pos + 12;
        // The version note's name takes 6 bytes with its terminator. For a note at 0 it ends at
        // 18, so the description starts at 20 with alignment 4 and at 24 with alignment 8.
        const std::uint64_t desc = AlignUp(name + nameSize, align);
        // This bounds the name as well, since it ends at or before desc, so the memcmp below stays
        // inside the region. The sizes are 32-bit values held in 64 bits, so the sums cannot wrap.
        if (desc > size || descSize > size - desc) return Walk::Damaged;
        if (nameSize == sizeof kVersionNoteName && type == kVersionNoteType &&
            std::memcmp(&notes[name], kVersionNoteName, sizeof kVersionNoteName) == 0) {
            constexpr std::size_t kFields = sizeof(VS_FIXEDFILEINFO) / sizeof(DWORD);
            if (descSize < sizeof(VS_FIXEDFILEINFO)) return Walk::Damaged;
            DWORD fields[kFields];
            // Unpacked one DWORD at a time, so that a file of the other byte order also gives
            // values in the host's order.
            for (std::size_t i = 0; i < kFields; ++i)
                fields[i] = static_cast<DWORD>(Unpack(notes, desc + 4 * i, 4, bigEndian));
            std::memcpy(info, fields, sizeof fields);
            return info->dwSignature == VS_FFI_SIGNATURE ? Walk::Found : Walk::Damaged;
        }
        // Moves on by at least the 12 header bytes, so the loop ends even when both sizes are 0.
        pos = AlignUp(desc + descSize, align);
    }
    return Walk::Absent;
}

// The note sections, or without section headers the note segments.
bool NoteRegions(const File& file, const Bytes& header, bool wide, bool bigEndian,
                 std::vector<Region>* regions) {
    const HeaderFormat& format = wide ? kHeader64 : kHeader32;
    const auto field = [&](const Bytes& bytes, std::size_t offset, std::size_t width) {
        return Unpack(bytes, offset, width, bigEndian);
    };
    const bool useSections = field(header, format.sections, 2) > 0;
    const EntryFormat& entry =
        useSections ? (wide ? kSection64 : kSection32) : (wide ? kSegment64 : kSegment32);
    const std::uint64_t table =
        field(header, useSections ? format.sectionTable : format.segmentTable, format.word);
    const std::uint64_t entrySize =
        field(header, useSections ? format.sectionEntry : format.segmentEntry, 2);
    const std::uint64_t count = field(header, useSections ? format.sections : format.segments, 2);
    // A file with neither table is valid and has no regions, which ReadFromFile reports as a
    // missing note, not as damage.
    if (count == 0) return true;
    Bytes entries;
    // Entries longer than the known layout are accepted, as the file's own entrySize is the
    // stride. Both factors are 16-bit fields, so the product cannot overflow, and Read holds it to
    // the file's size.
    if (entrySize < entry.entrySize || !file.Read(table, entrySize * count, &entries)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i * entrySize);
        if (field(entries, at + entry.type, 4) != entry.noteType) continue;
        regions->push_back(Region{field(entries, at + entry.offset, format.word),
                                  field(entries, at + entry.size, format.word),
                                  field(entries, at + entry.align, format.word)});
    }
    return true;
}

DWORD ReadFromFile(const std::string& path, VS_FIXEDFILEINFO* info) {
    const File file(path);
    if (!file.IsOpen()) {
        // errno is still that of the failed open, because the constructor skips fstat when there
        // is no descriptor.
        if (errno == EACCES) return ERROR_ACCESS_DENIED;
        return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    }
    Bytes ident;
    // Byte 4 is the word size and byte 5 the byte order; values other than 1 and 2 are refused, as
    // the choices below tell just these two apart.
    if (!file.Read(0, 16, &ident) ||
        std::memcmp(ident.data(),
                    "\x7F"
                    "ELF",
                    4) != 0 ||
        ident[4] < 1 || ident[4] > 2 || ident[5] < 1 || ident[5] > 2)
        return ERROR_RESOURCE_DATA_NOT_FOUND;
    const bool wide = ident[4] == 2;  // ELFCLASS64
    const bool bigEndian = ident[5] == 2;
    Bytes header;
    std::vector<Region> regions;
    if (!file.Read(0, wide ? kHeader64.size : kHeader32.size, &header) ||
        !NoteRegions(file, header, wide, bigEndian, &regions))
        return ERROR_RESOURCE_DATA_NOT_FOUND;
    bool damaged = false;
    for (const Region& region : regions) {
        Bytes notes;
        if (region.size > kMaxNoteRegion) continue;
        if (!file.Read(region.offset, region.size, &notes)) {
            // Damage is remembered but does not stop the search, since a later region may hold a
            // good note.
            damaged = true;
            continue;
        }
        switch (FindInRegion(notes, region.align, bigEndian, info)) {
            case Walk::Found:
                return ERROR_SUCCESS;
            case Walk::Damaged:
                damaged = true;
                break;
            case Walk::Absent:
                break;
        }
    }
    return damaged ? ERROR_RESOURCE_DATA_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
}

// What a file said, with the stamp it had then.
struct Answer {
    FileStamp stamp;
    DWORD status;
    VS_FIXEDFILEINFO info;
};

struct Answers {
    std::mutex lock;
    std::map<std::string, Answer> byPath;
};

// Never destroyed: modules ask for their version from their exit-time detach.
Answers& TheAnswers() {
    static Answers* answers = new Answers;
    return *answers;
}

}  // namespace

// A module's version is asked for at each load and each unload: a file that
// has not changed since it was read is not read again.
DWORD ReadVersionNote(const std::string& path, VS_FIXEDFILEINFO* info) {
    Answers& answers = TheAnswers();
    // Taken before the file is read. If the file changes in between, the answer is stored under
    // the older stamp, and a later call that sees a new stamp reads again.
    const std::optional<FileStamp> stamp = SettledStamp(path);
    const bool reusable = stamp && stamp->present;
    if (reusable) {
        const std::lock_guard<std::mutex> hold(answers.lock);
        const auto known = answers.byPath.find(path);
        if (known != answers.byPath.end() && known->second.stamp == *stamp) {
            // Failures are reused too, and *info is left untouched for them.
            if (known->second.status == ERROR_SUCCESS) *info = known->second.info;
            return known->second.status;
        }
    }
    Answer answer{stamp.value_or(FileStamp{}), ERROR_SUCCESS, {}};
    answer.status = ReadFromFile(path, &answer.info);
    if (answer.status == ERROR_SUCCESS) *info = answer.info;
    // Two threads may have read the same file at once; the later one replaces the entry.
    if (reusable) {
        const std::lock_guard<std::mutex> hold(answers.lock);
        answers.byPath[path] = answer;
    }
    return answer.status;
}

}  // namespace pal::module
