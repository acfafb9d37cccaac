/*
 * Appends JSON to one string as the calls arrive, with no tree held in memory. Each value or key
 * first passes through BeforeValue, which settles the comma, the line break and the indent from a
 * stack holding one flag per open bracket. A key must be followed by exactly one value, and each
 * Begin needs its matching End before Text is taken.
 */
#include "json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "wide_text.h"

namespace tavik::cli {

std::string JsonQuote(const std::string& utf8) {
    std::string quoted = "\"";
    // File names on POSIX are bytes: whatever is not UTF-8 becomes U+FFFD, so that the text
    // stays JSON that any reader takes.
    for (const char c : Utf16ToUtf8(Utf8ToUtf16(utf8))) {
        // Where char is signed, bytes of multi-byte UTF-8 are negative and would count as below
        // 0x20; the cast lets them through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04X", byte);
                    quoted += escape;
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

void JsonWriter::Indent() {
    m_text += '\n';
    m_text.append(m_hasMembers.size() * 2, ' ');
}

void JsonWriter::BeforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // The outermost value has no level around it, so it gets no comma, line break or indent.
    if (m_hasMembers.empty()) return;
    if (m_hasMembers.back()) m_text += ',';
    m_hasMembers.back() = true;
    Indent();
}

void JsonWriter::Open(char bracket) {
    BeforeValue();
    m_text += bracket;
    m_hasMembers.push_back(false);
}

void JsonWriter::Close(char bracket) {
    // Needs an open level, as back() on an empty vector is undefined. The level is popped before
    // Indent, so the bracket lines up with the line that opened it; an empty object stays "{}".
    const bool hadMembers = m_hasMembers.back();
    m_hasMembers.pop_back();
    if (hadMembers) Indent();
    m_text += bracket;
}

JsonWriter& JsonWriter::BeginObject() {
    Open('{');
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    Close('}');
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    Open('[');
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    Close(']');
    return *this;
}

JsonWriter& JsonWriter::Key(const std::string& name) {
    BeforeValue();
    m_text += JsonQuote(name) + ": ";
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::String(const std::string& utf8) {
    BeforeValue();
    m_text += JsonQuote(utf8);
    return *this;
}

JsonWriter& JsonWriter::Number(int64_t value) {
    BeforeValue();
    m_text += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Number(uint64_t value) {
    BeforeValue();
    m_text += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Number(double value) {
    // Tested before BeforeValue, because Null calls it too and a second call would add a stray
    // comma.
    if (!std::isfinite(value)) return Null();
    BeforeValue();
    // The shortest text that reads back as the same number.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    m_text.append(text, end);
    return *this;
}

JsonWriter& JsonWriter::NumberText(const std::string& text) {
    BeforeValue();
    m_text += text;
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    m_text += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    m_text += "null";
    return *this;
}

std::string JsonWriter::Text() const {
    return m_text + "\n";
}

}  // namespace tavik::cli
