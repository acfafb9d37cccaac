// Builds JSON text for scripts: objects, arrays, strings (UTF-8, escaped),
// numbers, booleans and null, two spaces of indent per level.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavik::cli {

class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The name of the next member of the object being written.
    JsonWriter& Key(const std::string& name);

    JsonWriter& String(const std::string& utf8);
    JsonWriter& Number(int64_t value);
    JsonWriter& Number(uint64_t value);
    JsonWriter& Number(int value) { return Number(static_cast<int64_t>(value)); }
    // Finite values only; anything else is written as null.
    JsonWriter& Number(double value);
    // A number given as its JSON text, such as an exact decimal, written as it is.
    JsonWriter& NumberText(const std::string& text);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    // A value, or null when there is none.
    template <typename T>
    JsonWriter& Optional(const std::optional<T>& value) {
        if (!value) return Null();
        if constexpr (std::is_same_v<T, std::string>) {
            return String(*value);
        } else {
            return Number(*value);
        }
    }

    // The text, with a final line feed once everything is closed.
    std::string Text() const;

  private:
    void BeforeValue();
    void Open(char bracket);
    void Close(char bracket);
    void Indent();

    std::string m_text;
    // Per open level: whether it has a member yet.
    std::vector<bool> m_hasMembers;
    bool m_afterKey = false;
};

// The string's JSON form, quotes included.
std::string JsonQuote(const std::string& utf8);

}  // namespace tavik::cli
