// Captures the debugger output for the lifetime of the object and hands the
// log lines back without their "(tick) " prefix, so tests compare them exactly.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "pal/debug_output.h"

namespace tavik::test {

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every string written so far, exactly as written (UTF-16, tick and line feed included).
    std::vector<std::u16string> Raw() const;
    // The messages, UTF-8, with "(tick) " and the final "\n" taken off.
    std::vector<std::string> Lines() const;
    void Clear();

  private:
    mutable std::mutex m_lock;
    std::vector<std::u16string> m_raw;
};

std::string ToUtf8(const std::u16string& text);
std::u16string ToUtf16(const std::string& text);

// The platform's wide text (16-bit units: char16_t on POSIX, wchar_t on
// Windows) as the UTF-16 strings the tests compare, and back; null is empty.
template <typename Unit>
std::u16string AsUtf16(const Unit* text) {
    std::u16string units;
    for (; text && *text; ++text) units += static_cast<char16_t>(*text);
    return units;
}
template <typename Unit>
std::basic_string<Unit> AsWide(const std::u16string& text) {
    return {text.begin(), text.end()};
}

}  // namespace tavik::test
