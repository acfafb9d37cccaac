// Stream times as the command shows and reads them. The filter counts in
// 100-ns units; people read m:ss.mmm, scripts read seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavik::cli {

// "m:ss.mmm", or "h:mm:ss.mmm" from an hour on, to the nearest millisecond.
std::string ClockText(int64_t units);

// The same time in seconds, for the JSON fields beside the 100-ns ones: the
// exact decimal ("68.3438485"), made from the integer. A division in double
// would not be the same everywhere: 32-bit x86 divides in the x87's 64-bit
// precision and rounds the quotient a second time on storing it.
std::string SecondsText(int64_t units);

// A time as typed: seconds ("90", "90.5"), "m:ss" or "h:mm:ss", the last
// field with an optional fraction, to the nearest 100 ns. Nothing else is a
// time: no sign, exponent, hexadecimal, "inf" or "nan".
std::optional<int64_t> ParseTimeText(const std::string& text);

}  // namespace tavik::cli
