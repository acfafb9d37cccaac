// The registry's contents: three root keys, each a tree of named keys with
// named values. Lookups fold case; every name keeps the case it was made with.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <windows.h>

namespace pal::registry {

enum class Root { ClassesRoot, CurrentUser, LocalMachine };
constexpr std::size_t kRootCount = 3;

// "HKEY_CLASSES_ROOT" and so on: the names the registry file uses.
std::u16string_view RootName(Root root);

struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

class Key {
  public:
    explicit Key(std::u16string name) : m_name(std::move(name)) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    const std::u16string& Name() const { return m_name; }

    Key* FindSubkey(std::u16string_view name) const;
    // The subkey of that name, made when missing; *created tells which.
    Key& AddSubkey(std::u16string_view name, bool* created);
    void RemoveSubkey(std::u16string_view name);
    bool HasSubkeys() const { return !m_subkeys.empty(); }
    // Subkeys in case-insensitive order of their names, the order of enumeration.
    std::vector<const Key*> Subkeys() const;

    const Value* FindValue(std::u16string_view name) const;
    // Replaces the data and type of an existing value, keeping its name.
    void SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(std::u16string_view name);
    // Values in the order they were first set.
    const std::vector<Value>& Values() const { return m_values; }

    // Drops every subkey and value.
    void Clear();

  private:
    std::u16string m_name;
    std::map<std::u16string, std::unique_ptr<Key>> m_subkeys;  // by folded name
    std::vector<Value> m_values;
    std::unordered_map<std::u16string, std::size_t> m_valueAt;  // folded name to place in m_values
};

class Tree {
  public:
    Tree();
    Key& RootKey(Root root) { return *m_roots[static_cast<std::size_t>(root)]; }
    const Key& RootKey(Root root) const { return *m_roots[static_cast<std::size_t>(root)]; }
    void Clear();

  private:
    std::array<std::unique_ptr<Key>, kRootCount> m_roots;
};

}  // namespace pal::registry
