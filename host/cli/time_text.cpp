/*
 * Converts between 100-ns units and text in integer arithmetic throughout. ClockText rounds to
 * milliseconds for people, while SecondsText keeps each digit. ParseTimeText splits its input with
 * Fields, reads the part after the point with Fraction and the rest with Whole, and gives no value
 * as soon as one of them refuses.
 */
#include "time_text.h"

#include <cstdio>
#include <vector>

namespace tavik::cli {
namespace {

const int64_t kUnitsPerSecond = 10000000;
const int64_t kUnitsPerMillisecond = 10000;
// Far beyond any stream, and small enough that no sum below overflows.
const int64_t kLargestWholeSeconds = 100000000000;  // about 3000 years

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits only, at least one, and at most kLargestWholeSeconds.
std::optional<int64_t> Whole(const std::string& digits) {
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    for (const char c : digits) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so a long row of digits is refused before the value can
        // overflow.
        if (value > kLargestWholeSeconds) return std::nullopt;
    }
    return value;
}

// The digits after the point as 100-ns units, rounded half up on the eighth.
std::optional<int64_t> Fraction(const std::string& digits) {
    if (digits.empty()) return std::nullopt;
    int64_t units = 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (!IsDigit(digits[i])) return std::nullopt;
        // Seven digits make whole units and shorter fractions are padded below: "5" gives 5000000.
        // Of the later digits only the eighth counts, though all must be digits: "12345675" gives
        // 1234568. "99999995" rounds up to 10000000, a full second that the sum in ParseTimeText
        // absorbs.
        if (i < 7) units = units * 10 + (digits[i] - '0');
    }
    for (size_t i = digits.size(); i < 7; ++i) units *= 10;
    if (digits.size() > 7 && digits[7] >= '5') ++units;
    return units;
}

std::vector<std::string> Fields(const std::string& text) {
    // Starts with one field, so back() is valid even for empty text. "1::2" yields an empty middle
    // field, which Whole refuses.
    std::vector<std::string> fields(1);
    for (const char c : text) {
        if (c == ':') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

std::string ClockText(int64_t units) {
    if (units < 0) return "-" + ClockText(-units);
    // Rounds before splitting, so that a carry reaches the minutes: 599996000 units give 1:00.000,
    // not 0:60.000.
    const int64_t milliseconds = (units + kUnitsPerMillisecond / 2) / kUnitsPerMillisecond;
    const long long hours = milliseconds / 3600000;
    const int minutes = static_cast<int>(milliseconds / 60000 % 60);
    const int seconds = static_cast<int>(milliseconds / 1000 % 60);
    const int rest = static_cast<int>(milliseconds % 1000);
    char text[48];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02d:%02d.%03d", hours, minutes, seconds, rest);
    } else {
        std::snprintf(text, sizeof text, "%d:%02d.%03d", minutes, seconds, rest);
    }
    return text;
}

std::string SecondsText(int64_t units) {
    // In unsigned arithmetic, so that the most negative figure has a magnitude too.
    const uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : units;
    const uint64_t perSecond = kUnitsPerSecond;
    std::string text = (units < 0 ? "-" : "") + std::to_string(magnitude / perSecond);
    std::string fraction = std::to_string(magnitude % perSecond);
    if (fraction == "0") return text;
    // Puts back the leading zeros before the trailing ones are cut: 10050000 units leave "50000",
    // padded to "0050000", and give "1.005".
    fraction.insert(0, 7 - fraction.size(), '0');
    return text + "." + fraction.substr(0, fraction.find_last_not_of('0') + 1);
}

std::optional<int64_t> ParseTimeText(const std::string& text) {
    std::vector<std::string> fields = Fields(text);
    if (fields.size() > 3) return std::nullopt;
    int64_t units = 0;
    std::string& last = fields.back();
    // Only the last field may hold a point; in an earlier one Whole refuses it. Digits are needed
    // on both sides, so ".5" and "5." are no times.
    if (const size_t point = last.find('.'); point != std::string::npos) {
        const auto fraction = Fraction(last.substr(point + 1));
        if (!fraction) return std::nullopt;
        units = *fraction;
        last.resize(point);
    }
    int64_t seconds = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto value = Whole(fields[i]);
        // Minutes and seconds after a colon are two digits below 60.
        if (!value || (i > 0 && (fields[i].size() != 2 || *value >= 60))) return std::nullopt;
        // Each field moves the earlier ones up by 60: "1:02:03.5" runs through 1, 62 and 3723 and
        // gives 37235000000. The first field has no limit of 60, so "90:00" is 5400 seconds.
        seconds = seconds * 60 + *value;
        // Keeps the product below near 10^18, well within 64 bits.
        if (seconds > kLargestWholeSeconds) return std::nullopt;
    }
    return seconds * kUnitsPerSecond + units;
}

}  // namespace tavik::cli
