/*
 * Holds keys and values in memory, with lookups going through FoldName so that names match
 * whatever their case while the spelling first given is kept. A key's values live in a vector in
 * the order first set, and m_valueAt maps each folded name to its index there; additions and
 * removals must keep the two in step.
 */
#include "registry_tree.h"

#include <widetext.h>

#include "registry_name.h"

namespace pal::registry {

std::u16string_view RootName(Root root) {
    switch (root) {
        case Root::ClassesRoot:
            return W("HKEY_CLASSES_ROOT");
        case Root::CurrentUser:
            return W("HKEY_CURRENT_USER");
        case Root::LocalMachine:
            break;
    }
    return W("HKEY_LOCAL_MACHINE");
}

Key* Key::FindSubkey(std::u16string_view name) const {
    const auto it = m_subkeys.find(FoldName(name));
    return it == m_subkeys.end() ? nullptr : it->second.get();
}

Key& Key::AddSubkey(std::u16string_view name, bool* created) {
    auto [it, inserted] = m_subkeys.try_emplace(FoldName(name));
    if (inserted) it->second = std::make_unique<Key>(std::u16string(name));
    *created = inserted;
    return *it->second;
}

void Key::RemoveSubkey(std::u16string_view name) {
    m_subkeys.erase(FoldName(name));
}

std::vector<const Key*> Key::Subkeys() const {
    std::vector<const Key*> subkeys;
    subkeys.reserve(m_subkeys.size());
    for (const auto& entry : m_subkeys) subkeys.push_back(entry.second.get());
    return subkeys;
}

const Value* Key::FindValue(std::u16string_view name) const {
    const auto it = m_valueAt.find(FoldName(name));
    // The pointer lasts only until the key's values next change.
    return it == m_valueAt.end() ? nullptr : &m_values[it->second];
}

void Key::SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data) {
    // The size before the push is the index the new value will get; an existing name keeps its
    // index and spelling.
    const auto [it, added] = m_valueAt.try_emplace(FoldName(name), m_values.size());
    if (added) {
        m_values.push_back(Value{std::u16string(name), type, std::move(data)});
        return;
    }
    m_values[it->second].type = type;
    m_values[it->second].data = std::move(data);
}

bool Key::RemoveValue(std::u16string_view name) {
    const auto it = m_valueAt.find(FoldName(name));
    if (it == m_valueAt.end()) return false;
    const std::size_t at = it->second;
    m_valueAt.erase(it);
    m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(at));
    // Values after the removed one move down a place: removing index 1 of 0, 1, 2 turns the 2 into
    // 1.
    for (auto& entry : m_valueAt)
        if (entry.second > at) --entry.second;
    return true;
}

void Key::Clear() {
    m_subkeys.clear();
    m_values.clear();
    m_valueAt.clear();
}

Tree::Tree() {
    for (std::size_t i = 0; i < kRootCount; ++i)
        m_roots[i] = std::make_unique<Key>(std::u16string(RootName(static_cast<Root>(i))));
}

void Tree::Clear() {
    // Empties the root keys in place, so pointers to them stay valid.
    for (auto& root : m_roots) root->Clear();
}

}  // namespace pal::registry
