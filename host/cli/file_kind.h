// What a file that the filter refused as MPEG audio is, as far as its first
// bytes tell: an empty file, a RIFF/WAVE container, MPEG Layer II audio, a
// free-format stream, or no MPEG audio at all within the first 64 KiB (after
// any ID3v2 tags). The command reads the bytes itself, so that what it says
// is what the file holds, whatever the filter's own reasons were.
#pragma once

#include <string>

namespace tavik::cli {

// The kind in words ("it is MPEG-1 Layer II audio, which the filter does not
// take"), or empty when the bytes do not tell (they start an MPEG audio
// stream of a kind the filter takes, or the file cannot be read).
std::string RefusedFileKind(const std::string& path);

}  // namespace tavik::cli
