/*
 * Turns a registry Tree into text and back. Writing walks each root depth first and picks, for
 * each value, a form from which the reader rebuilds the same type and bytes; reading goes line by
 * line and gives each value to the key of the latest key line. The two directions mirror each
 * other, so a change to an escape, a digit count or a tag has to be made on both sides. Names and
 * quoted text pass between UTF-16 and UTF-8, while dword and string bytes are copied in the host's
 * byte order.
 */
#include "registry_format.h"

#include <cstring>
#include <optional>

#include "pal/unicode.h"
#include "registry_name.h"

namespace pal::registry {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kHeader =
    "; Tavik registry: [key] lines, each followed by its values as \"name\"=data\n"
    "; (@ names the default value; data is \"text\", dword:, hex: or hex(type):).\n";

// At least minDigits lower-case hex digits, more when the value needs them.
void AppendHex(std::string& out, DWORD value, int minDigits) {
    // With minDigits 1, 0x1f needs a second digit because 0x1f >> 4 is 1, and 0x1f >> 8 ends the
    // loop, giving "1f". Testing digits < 8 first keeps the shift below the 32 bits of a DWORD.
    int digits = minDigits;
    while (digits < 8 && (value >> (digits * 4)) != 0) ++digits;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHexDigits[(value >> shift) & 0xF];
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Text of valid names and of quoted strings: every unit that is not a
// printable character or half of a surrogate pair is escaped when `quoted`.
void AppendText(std::string& out, std::u16string_view text, bool quoted) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = unicode::NextCodePoint(text, i);
        if (quoted && (c == u'\\' || c == u'"')) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (quoted && (c < 0x20 || c == 0x7F || unicode::IsSurrogate(c))) {
            out += "\\u";
            AppendHex(out, c, 4);
        } else {
            unicode::AppendUtf8(out, c);
        }
    }
}

void AppendQuoted(std::string& out, std::u16string_view text) {
    out += '"';
    AppendText(out, text, true);
    out += '"';
}

void AppendData(std::string& out, const Value& value) {
    const std::vector<BYTE>& data = value.data;
    const std::size_t units = data.size() / 2;
    if (value.type == REG_SZ && data.size() % 2 == 0 && units > 0 && data[data.size() - 1] == 0 &&
        data[data.size() - 2] == 0) {
        std::u16string text(units - 1, u'\0');
        std::memcpy(text.data(), data.data(), (units - 1) * 2);
        AppendQuoted(out, text);
        return;
    }
    if (value.type == REG_DWORD && data.size() == sizeof(DWORD)) {
        DWORD number;
        std::memcpy(&number, data.data(), sizeof number);
        out += "dword:";
        AppendHex(out, number, 8);
        return;
    }
    out += "hex";
    if (value.type != REG_BINARY) {
        out += '(';
        AppendHex(out, value.type, 1);
        out += ')';
    }
    out += ':';
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) out += ',';
        AppendHex(out, data[i], 2);
    }
}

void AppendKey(std::string& out, const Key& key, const std::string& path) {
    out += "\n[" + path + "]\n";
    for (const Value& value : key.Values()) {
        if (value.name.empty()) {
            out += '@';
        } else {
            AppendQuoted(out, value.name);
        }
        out += '=';
        AppendData(out, value);
        out += '\n';
    }
}

// Writes what lies below key, not key itself; FormatRegistry deals with the roots. A key's own
// line comes before its subkeys' lines, and path is the parent's path, already in UTF-8.
void AppendSubtree(std::string& out, const Key& key, const std::string& path) {
    for (const Key* subkey : key.Subkeys()) {
        std::string subpath = path + '\\';
        AppendText(subpath, subkey->Name(), false);
        // A key with subkeys and no values is implied by its subkeys' lines.
        if (!subkey->Values().empty() || !subkey->HasSubkeys()) AppendKey(out, *subkey, subpath);
        AppendSubtree(out, *subkey, subpath);
    }
}

// Reading ---------------------------------------------------------------

// A cursor over one line; every reader returns false on text out of format.
class LineReader {
  public:
    explicit LineReader(std::string_view line) : m_line(line) {}

    bool AtEnd() const { return m_pos == m_line.size(); }
    bool Take(std::string_view literal) {
        // All or nothing: a failed Take leaves the position alone, so callers can try one literal
        // after another.
        if (m_line.substr(m_pos, literal.size()) != literal) return false;
        m_pos += literal.size();
        return true;
    }

    // Strict UTF-8 up to (not including) any of the stop bytes or the end.
    bool ReadUtf8(std::u16string* out, std::string_view stops) {
        // Stops are compared only where a character starts, and what is read is appended to
        // whatever *out already holds.
        while (!AtEnd() && stops.find(m_line[m_pos]) == std::string_view::npos) {
            char32_t c;
            if (!ReadCharacter(&c)) return false;
            unicode::AppendUtf16(*out, c);
        }
        return true;
    }

    bool ReadQuoted(std::u16string* out) {
        if (!Take("\"")) return false;
        for (;;) {
            // ReadUtf8 succeeds at a quote, a backslash or the end of the line; the end means the
            // closing quote is missing.
            if (!ReadUtf8(out, "\\\"") || AtEnd()) return false;
            if (Take("\"")) return true;
            Take("\\");
            if (Take("\\")) {
                *out += u'\\';
            } else if (Take("\"")) {
                *out += u'"';
            } else {
                DWORD unit;
                if (!Take("u") || !ReadHex(&unit, 4, 4)) return false;
                *out += static_cast<char16_t>(unit);
            }
        }
    }

    bool ReadHex(DWORD* value, std::size_t minDigits, std::size_t maxDigits) {
        *value = 0;
        std::size_t digits = 0;
        while (digits < maxDigits && !AtEnd()) {
            const int digit = HexDigitValue(m_line[m_pos]);
            if (digit < 0) break;
            *value = (*value << 4) | static_cast<DWORD>(digit);
            ++m_pos;
            ++digits;
        }
        return digits >= minDigits;
    }

  private:
    bool ReadCharacter(char32_t* c) {
        const auto lead = static_cast<unsigned char>(m_line[m_pos++]);
        if (lead < 0x80) {
            *c = lead;
            return true;
        }
        // Continuation bytes that follow the lead, and the least value they may
        // encode (anything less is an overlong form).
        int extra = 3;
        char32_t min = 0x10000;
        *c = lead & 0x07;
        // Refuses stray continuation bytes, the leads C0 and C1 that only begin overlong forms,
        // and leads past U+10FFFF; F0 to F4 keep the defaults set above.
        if (lead < 0xC2 || lead >= 0xF5) return false;
        if (lead < 0xE0) {
            extra = 1;
            min = 0x80;
            *c = lead & 0x1F;
        } else if (lead < 0xF0) {
            extra = 2;
            min = 0x800;
            *c = lead & 0x0F;
        }
        // For E2 82 AC the lead gives 2, then *c becomes 0x82, then 0x20AC.
        for (int i = 0; i < extra; ++i) {
            if (AtEnd()) return false;
            const auto next = static_cast<unsigned char>(m_line[m_pos++]);
            if ((next & 0xC0) != 0x80) return false;
            *c = (*c << 6) | (next & 0x3F);
        }
        return *c >= min && *c <= 0x10FFFF && !unicode::IsSurrogate(*c);
    }

    std::string_view m_line;
    std::size_t m_pos = 0;
};

std::optional<Root> FindRoot(std::u16string_view name) {
    for (std::size_t i = 0; i < kRootCount; ++i) {
        const auto root = static_cast<Root>(i);
        if (FoldName(name) == RootName(root)) return root;
    }
    return std::nullopt;
}

// "[ROOT\A\B]": the key, made with its parents when missing.
Key* ParseKeyLine(std::string_view line, Tree* tree) {
    if (line.size() < 2 || line.back() != ']') return nullptr;
    std::u16string path;
    // Only the last ']' closes the line, so a name may contain one: [HKEY_CURRENT_USER\a]b] names
    // the key a]b.
    LineReader reader(line.substr(1, line.size() - 2));
    if (!reader.ReadUtf8(&path, {})) return nullptr;
    std::vector<std::u16string_view> names;
    // SplitKeyPath forgives one trailing backslash, but the format doesn't. names.empty() is
    // tested before path.back(), which an empty path must not reach. The names are views into
    // path.
    if (SplitKeyPath(path, &names) != ERROR_SUCCESS || names.empty() || path.back() == u'\\')
        return nullptr;
    const std::optional<Root> root = FindRoot(names.front());
    if (!root) return nullptr;
    Key* key = &tree->RootKey(*root);
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (!IsValidKeyName(names[i])) return nullptr;
        bool created;
        // A key already there is returned as it is, so a repeated key line adds to the same key.
        key = &key->AddSubkey(names[i], &created);
    }
    return key;
}

bool ParseBytes(LineReader& reader, std::vector<BYTE>* data) {
    if (reader.AtEnd()) return true;
    do {
        DWORD byte;
        if (!reader.ReadHex(&byte, 2, 2)) return false;
        data->push_back(static_cast<BYTE>(byte));
    } while (reader.Take(","));
    return reader.AtEnd();
}

// "name"=data, or @=data for the default value.
bool ParseValueLine(std::string_view line, Key* key) {
    LineReader reader(line);
    std::u16string name;
    // '@' leaves name empty, which is how the default value is stored.
    if (!reader.Take("@") && !reader.ReadQuoted(&name)) return false;
    if (!reader.Take("=")) return false;
    DWORD type = REG_BINARY;
    std::vector<BYTE> data;
    std::u16string text;
    if (reader.ReadQuoted(&text)) {
        if (!reader.AtEnd()) return false;
        type = REG_SZ;
        // One more unit than the text takes in the terminator of c_str(), which AppendData left
        // out: "A" becomes four bytes.
        data.resize((text.size() + 1) * 2);
        std::memcpy(data.data(), text.c_str(), data.size());
    } else if (reader.Take("dword:")) {
        DWORD number;
        if (!reader.ReadHex(&number, 8, 8) || !reader.AtEnd()) return false;
        type = REG_DWORD;
        data.resize(sizeof number);
        std::memcpy(data.data(), &number, sizeof number);
    } else if (reader.Take("hex(")) {
        if (!reader.ReadHex(&type, 1, 8) || !reader.Take("):") || !ParseBytes(reader, &data))
            return false;
    } else if (!reader.Take("hex:") || !ParseBytes(reader, &data)) {
        return false;
    }
    if (!IsValidValueName(name)) return false;
    // A name repeated under one key replaces the earlier data but keeps its place.
    key->SetValue(name, type, std::move(data));
    return true;
}

}  // namespace

std::string FormatRegistry(const Tree& tree) {
    std::string out(kHeader);
    for (std::size_t i = 0; i < kRootCount; ++i) {
        const auto root = static_cast<Root>(i);
        const Key& key = tree.RootKey(root);
        std::string path;
        AppendText(path, RootName(root), false);
        // Every Tree has its roots, so one without values needs no line; an empty tree yields just
        // the header.
        if (!key.Values().empty()) AppendKey(out, key, path);
        AppendSubtree(out, key, path);
    }
    return out;
}

bool ParseRegistry(std::string_view text, Tree* tree, std::size_t* badLine) {
    Key* key = nullptr;
    for (std::size_t number = 1; !text.empty(); ++number) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == ';')
            continue;
        // A value line before any key line fails, as key is still null. The pointer stays good
        // while more keys are added, because the tree holds each Key through its own unique_ptr.
        const bool read = line.front() == '[' ? (key = ParseKeyLine(line, tree)) != nullptr
                                              : key && ParseValueLine(line, key);
        if (!read) {
            if (badLine) *badLine = number;
            return false;
        }
    }
    return true;
}

}  // namespace pal::registry
