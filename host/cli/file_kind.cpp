#include "file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "mpeg_frame.h"

namespace tavik::cli {
namespace {

// Where the command looks for a first frame, as the filter's own scan does.
const size_t kScanBytes = 64 * 1024;
// Beyond the scan, room for the frames that confirm one found near its end.
const size_t kConfirmBytes = 16 * 1024;
// The sizes of free-format frames the command believes: a header, side
// information and a little data, up to well beyond the largest bitrates.
const size_t kShortestFreeFrame = 24;
const size_t kLongestFreeFrame = 8 * 1024;
// ID3v2 tags in a row that it steps over before it looks for frames.
const int kMostTags = 64;

// The file's bytes from `offset`, at most `count`; empty when it cannot be read.
std::vector<uint8_t> ReadAt(int fd, uint64_t offset, size_t count) {
    std::vector<uint8_t> bytes(count);
    size_t done = 0;
    while (done < count) {
        const ssize_t got =
            pread(fd, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

// The whole size of the ID3v2 tag at the start of `bytes`, or 0 when none is.
uint64_t Id3v2Size(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 10 || std::memcmp(bytes.data(), "ID3", 3) != 0 || bytes[3] == 0xFF ||
        bytes[4] == 0xFF || ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80) != 0)
        return 0;
    uint64_t size = 0;
    for (int i = 6; i < 10; ++i) size = (size << 7) | bytes[static_cast<size_t>(i)];
    const bool footer = (bytes[5] & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

// Frames of one stream: one version, layer and sample rate, and free format
// or not.
bool SameStream(const render::MpegFrameHeader& a, const render::MpegFrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate &&
           (a.bitrate == 0) == (b.bitrate == 0);
}

// A header whose emphasis is not the reserved value.
std::optional<render::MpegFrameHeader> HeaderAt(const std::vector<uint8_t>& bytes, size_t at) {
    if (at + 4 > bytes.size() || (bytes[at + 3] & 3) == 2) return std::nullopt;
    return render::ParseMpegHeaderFields(bytes.data() + at, bytes.size() - at);
}

// Where the frame at `at` ends: by its size, or for free format at the next
// header of the same stream.
std::optional<size_t> FrameEnd(const std::vector<uint8_t>& bytes, size_t at,
                               const render::MpegFrameHeader& header) {
    if (header.bitrate != 0) return at + static_cast<size_t>(header.frameBytes);
    const size_t last = std::min(bytes.size(), at + kLongestFreeFrame);
    for (size_t next = at + kShortestFreeFrame; next < last; ++next) {
        const auto following = HeaderAt(bytes, next);
        if (following && SameStream(header, *following)) return next;
    }
    return std::nullopt;
}

// A header at `at` that the two after it agree with, or whose frames end
// exactly where the file does. Free-format frames also agree on their size,
// give or take the padding byte.
std::optional<render::MpegFrameHeader> ConfirmedHeader(const std::vector<uint8_t>& bytes, size_t at,
                                                       bool holdsTheEnd) {
    const auto first = HeaderAt(bytes, at);
    if (!first) return std::nullopt;
    size_t position = at;
    render::MpegFrameHeader header = *first;
    std::optional<size_t> freeSize;
    for (int confirmed = 0; confirmed < 2; ++confirmed) {
        const std::optional<size_t> end = FrameEnd(bytes, position, header);
        if (end && *end == bytes.size() && holdsTheEnd) return first;
        const auto next = end ? HeaderAt(bytes, *end) : std::nullopt;
        if (!next || !SameStream(*first, *next)) return std::nullopt;
        const size_t size = *end - position;
        if (freeSize && (size + 1 < *freeSize || size > *freeSize + 1)) return std::nullopt;
        if (first->bitrate == 0) freeSize = size;
        position = *end;
        header = *next;
    }
    return first;
}

std::string VersionText(int version) {
    return version == 1 ? "MPEG-1" : version == 2 ? "MPEG-2" : "MPEG-2.5";
}

std::string KindOfStream(const render::MpegFrameHeader& header) {
    const std::string stream = VersionText(header.version) + " Layer " +
                               (header.layer == 1   ? "I"
                                : header.layer == 2 ? "II"
                                                    : "III");
    if (header.layer == 2) return "it is " + stream + " audio, which the filter does not take";
    if (header.bitrate == 0)
        return "it is a free-format " + stream + " stream (its frame headers give no bitrate)";
    return "";
}

}  // namespace

std::string RefusedFileKind(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "";
    struct stat status {};
    std::vector<uint8_t> head;
    uint64_t start = 0;
    bool tagged = false;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        head = ReadAt(fd, 0, kScanBytes + kConfirmBytes);
        // The audio starts after the ID3v2 tags.
        for (int tags = 0; tags < kMostTags; ++tags) {
            const uint64_t size = Id3v2Size(ReadAt(fd, start, 10));
            if (size == 0) break;
            start += size;
            tagged = true;
        }
        head = ReadAt(fd, start, kScanBytes + kConfirmBytes);
    }
    close(fd);
    const auto fileSize = static_cast<uint64_t>(status.st_size);
    if (!S_ISREG(status.st_mode)) return "";
    if (fileSize == 0) return "the file is empty";
    if (start == 0 && head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
        std::memcmp(head.data() + 8, "WAVE", 4) == 0)
        return "it is a RIFF/WAVE container";
    const bool holdsTheEnd = start + head.size() >= fileSize;
    const size_t scanned = std::min(head.size(), kScanBytes);
    for (size_t at = 0; at < scanned; ++at) {
        if (const auto header = ConfirmedHeader(head, at, holdsTheEnd))
            return KindOfStream(*header);
    }
    if (!tagged) {
        return scanned < kScanBytes ? "no MPEG audio in its " + std::to_string(scanned) + " bytes"
                                    : "no MPEG audio in its first 64 KiB";
    }
    if (scanned == 0) return "no MPEG audio after its ID3v2 tag";
    return scanned < kScanBytes
               ? "no MPEG audio in the " + std::to_string(scanned) + " bytes after its ID3v2 tag"
               : "no MPEG audio in the first 64 KiB after its ID3v2 tag";
}

}  // namespace tavik::cli
