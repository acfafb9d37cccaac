/*
 * Routes the debug sink into m_raw from construction to destruction, and converts text between
 * UTF-8 and UTF-16. The sink appends under m_lock, Raw copies under the same lock, and Lines trims
 * and converts that copy, so writers are not held up while the text is processed.
 */
#include "log_capture.h"

#include <cstdint>

#include "pal/unicode.h"

namespace tavik::test {

LogCapture::LogCapture() {
    pal::debug::SetSink([this](const std::u16string& text) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_raw.push_back(text);
    });
}

LogCapture::~LogCapture() {
    // The sink's lambda holds `this`, so it is replaced before m_lock and m_raw are destroyed.
    pal::debug::SetSink({});
}

std::vector<std::u16string> LogCapture::Raw() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_raw;
}

std::vector<std::string> LogCapture::Lines() const {
    std::vector<std::string> lines;
    for (const std::u16string& raw : Raw()) {
        std::u16string text = raw;
        if (!text.empty() && text.front() == u'(') {
            // The first ") " ends the prefix: in "(41) open (x) y" it is found at 3, five units go
            // and "open (x) y" stays. Without a ") " the text stays whole.
            const auto close = text.find(u") ");
            if (close != std::u16string::npos) text.erase(0, close + 2);
        }
        if (!text.empty() && text.back() == u'\n') text.pop_back();
        lines.push_back(ToUtf8(text));
    }
    return lines;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_raw.clear();
}

std::string ToUtf8(const std::u16string& text) {
    std::string out;
    // An unpaired surrogate keeps its own bytes, so a test sees it as it came.
    for (std::size_t i = 0; i < text.size();)
        pal::unicode::AppendUtf8(out, pal::unicode::NextCodePoint(text, i));
    return out;
}

std::u16string ToUtf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        std::uint32_t c = b;
        int extra = 0;
        // The lead byte gives the length and the top bits: C3 A9 starts with c = 3 and one extra
        // byte, and ends as (3 << 6) | 0x29 = 0xE9.
        if (b >= 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        pal::unicode::AppendUtf16(out, c);
    }
    return out;
}

}  // namespace tavik::test
