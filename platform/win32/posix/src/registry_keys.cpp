#include "registry_keys.h"

#include <mutex>
#include <optional>
#include <unordered_map>

#include "file_stamp.h"
#include "registry_file.h"
#include "registry_format.h"
#include "registry_name.h"
#include "registry_tree.h"

namespace pal::registry {
namespace {

// What a handle names: a path of folded names below a root, looked up at
// each use, since the tree follows the file at every open.
struct KeyRef {
    Root root;
    std::vector<std::u16string> path;
};

struct State {
    std::mutex lock;
    bool chosen = false;      // the store is chosen from the environment at first use
    std::string file;         // empty while the store is memory
    Tree tree;                // the store itself, or the file as last read
    std::size_t badLine = 0;  // of the file's last read, when it was out of format
    // The file as it was when the tree was read from it: an open that finds
    // it the same takes the tree as it is instead of reading it again.
    std::optional<FileStamp> treeStamp;
    // Values of this process only: found ahead of the store's, never stored.
    Tree processOnly;
    std::unordered_map<std::uintptr_t, KeyRef> handles;
    std::uintptr_t nextHandle = 0x40000000;  // apart from the kernel objects' handles
    // The file's lock while this process holds it across changes, and its file.
    const RegistryFileLock* held = nullptr;
    std::string heldFile;
};

// Never destroyed: modules may use the registry from their exit-time detach.
State& TheState() {
    static State* state = new State;
    return *state;
}

// Holds the store's lock for one operation; the store in use is chosen from
// the environment at the first.
struct Session {
    Session() : state(TheState()), hold(state.lock) {
        if (state.chosen) return;
        state.file = DefaultRegistryPath();
        state.chosen = true;
    }
    State& state;
    std::lock_guard<std::mutex> hold;
};

std::optional<KeyRef> Lookup(const State& state, HKEY key) {
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    for (std::size_t i = 0; i < kRootCount; ++i) {
        // The predefined keys follow each other in the order of Root.
        if (value == reinterpret_cast<std::uintptr_t>(HKEY_CLASSES_ROOT) + i)
            return KeyRef{static_cast<Root>(i), {}};
    }
    const auto it = state.handles.find(value);
    if (it == state.handles.end()) return std::nullopt;
    return it->second;
}

Key* Resolve(Tree& tree, Root root, const std::vector<std::u16string>& path) {
    Key* key = &tree.RootKey(root);
    for (const std::u16string& name : path) {
        key = key->FindSubkey(name);
        if (!key) return nullptr;
    }
    return key;
}

HKEY InsertHandle(State& state, KeyRef ref) {
    const std::uintptr_t value = state.nextHandle;
    state.nextHandle += 4;
    state.handles.emplace(value, std::move(ref));
    return reinterpret_cast<HKEY>(value);
}

// The parent's path followed by the folded names of a subkey path.
LSTATUS ChildPath(const KeyRef& parent, std::u16string_view subPath,
                  std::vector<std::u16string>* path) {
    std::vector<std::u16string_view> names;
    const LSTATUS status = SplitKeyPath(subPath, &names);
    if (status != ERROR_SUCCESS) return status;
    *path = parent.path;
    for (std::u16string_view name : names) path->push_back(FoldName(name));
    return ERROR_SUCCESS;
}

// The names of a path of keys that may be made: each a valid new name.
LSTATUS NewKeyNames(std::u16string_view path, std::vector<std::u16string_view>* names) {
    const LSTATUS status = SplitKeyPath(path, names);
    if (status != ERROR_SUCCESS) return status;
    for (std::u16string_view name : *names)
        if (!IsValidKeyName(name)) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// A key is there when the store or this process's own values hold it.
bool Exists(State& state, Root root, const std::vector<std::u16string>& path) {
    return Resolve(state.tree, root, path) || Resolve(state.processOnly, root, path);
}

LSTATUS ReadTree(const std::string& file, Tree* tree, std::size_t* badLine = nullptr) {
    std::string text;
    const LSTATUS status = ReadRegistryFile(file, &text);
    if (status != ERROR_SUCCESS) return status;
    return ParseRegistry(text, tree, badLine) ? ERROR_SUCCESS : ERROR_BADDB;
}

LSTATUS Reload(State& state) {
    state.badLine = 0;
    if (state.file.empty()) return ERROR_SUCCESS;
    // Looked at before the read, so that a change in between shows next time.
    const std::optional<FileStamp> stamp = SettledStamp(state.file);
    if (stamp && stamp == state.treeStamp) return ERROR_SUCCESS;
    Tree tree;
    const LSTATUS status = ReadTree(state.file, &tree, &state.badLine);
    if (status == ERROR_SUCCESS) state.tree = std::move(tree);
    state.treeStamp = status == ERROR_SUCCESS ? stamp : std::nullopt;
    return status;
}

// Runs use with the file's lock: the one this process holds across changes,
// else one taken for this change alone.
template <typename Use>
LSTATUS WithFileLock(State& state, Use use) {
    std::optional<RegistryFileLock> own;
    const bool held = state.held != nullptr && state.heldFile == state.file;
    const RegistryFileLock& fileLock = held ? *state.held : own.emplace(state.file);
    if (fileLock.Status() != ERROR_SUCCESS) return fileLock.Status();
    return use(fileLock);
}

// Runs change on the latest contents: for a file, read again under the file
// lock and written back when change says it changed something. A change
// checks everything before it touches the tree, so a failed one leaves no
// trace; a failed write leaves the contents read before it.
template <typename Change>
LSTATUS Modify(State& state, Change change) {
    bool changed = false;
    if (state.file.empty()) return change(state.tree, changed);
    return WithFileLock(state, [&](const RegistryFileLock& fileLock) {
        Tree tree;
        LSTATUS status = ReadTree(state.file, &tree);
        if (status != ERROR_SUCCESS) return status;
        status = change(tree, changed);
        if (status == ERROR_SUCCESS && changed) status = fileLock.Replace(FormatRegistry(tree));
        if (status == ERROR_SUCCESS) state.tree = std::move(tree);
        state.treeStamp.reset();  // read without a stamp, or replaced since
        return status;
    });
}

}  // namespace

LSTATUS OpenKey(HKEY parent, std::u16string_view path, HKEY* key) {
    Session session;
    State& state = session.state;
    const std::optional<KeyRef> ref = Lookup(state, parent);
    if (!ref) return ERROR_INVALID_HANDLE;
    KeyRef child{ref->root, {}};
    LSTATUS status = ChildPath(*ref, path, &child.path);
    if (status == ERROR_SUCCESS) status = Reload(state);
    if (status != ERROR_SUCCESS) return status;
    if (!Exists(state, ref->root, ref->path)) return ERROR_KEY_DELETED;
    if (!Exists(state, child.root, child.path)) return ERROR_FILE_NOT_FOUND;
    *key = InsertHandle(state, std::move(child));
    return ERROR_SUCCESS;
}

LSTATUS CreateKey(HKEY parent, std::u16string_view path, HKEY* key, DWORD* disposition) {
    Session session;
    State& state = session.state;
    const std::optional<KeyRef> ref = Lookup(state, parent);
    if (!ref) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string_view> names;
    const LSTATUS status = NewKeyNames(path, &names);
    if (status != ERROR_SUCCESS) return status;
    KeyRef child{ref->root, ref->path};
    bool created = false;
    const LSTATUS result = Modify(state, [&](Tree& tree, bool& changed) -> LSTATUS {
        Key* node = Resolve(tree, ref->root, ref->path);
        if (!node) return ERROR_KEY_DELETED;
        for (std::u16string_view name : names) {
            node = &node->AddSubkey(name, &created);
            changed = changed || created;
        }
        return ERROR_SUCCESS;
    });
    if (result != ERROR_SUCCESS) return result;
    for (std::u16string_view name : names) child.path.push_back(FoldName(name));
    *key = InsertHandle(state, std::move(child));
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS CloseKey(HKEY key) {
    Session session;
    State& state = session.state;
    if (!Lookup(state, key)) return ERROR_INVALID_HANDLE;
    state.handles.erase(reinterpret_cast<std::uintptr_t>(key));  // a predefined key stays open
    return ERROR_SUCCESS;
}

LSTATUS SetValue(HKEY key, std::u16string_view name, DWORD type, std::vector<BYTE> data) {
    Session session;
    State& state = session.state;
    const std::optional<KeyRef> ref = Lookup(state, key);
    if (!ref) return ERROR_INVALID_HANDLE;
    if (!IsValidValueName(name)) return ERROR_INVALID_PARAMETER;
    return Modify(state, [&](Tree& tree, bool& changed) -> LSTATUS {
        Key* node = Resolve(tree, ref->root, ref->path);
        if (!node) return ERROR_KEY_DELETED;
        node->SetValue(name, type, std::move(data));
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS GetValue(HKEY key, std::u16string_view name, DWORD* type, std::vector<BYTE>* data) {
    Session session;
    State& state = session.state;
    const std::optional<KeyRef> ref = Lookup(state, key);
    if (!ref) return ERROR_INVALID_HANDLE;
    const Key* own = Resolve(state.processOnly, ref->root, ref->path);
    const Key* node = Resolve(state.tree, ref->root, ref->path);
    if (!own && !node) return ERROR_KEY_DELETED;
    const Value* value = own ? own->FindValue(name) : nullptr;
    if (!value && node) value = node->FindValue(name);
    if (!value) return ERROR_FILE_NOT_FOUND;
    *type = value->type;
    *data = value->data;
    return ERROR_SUCCESS;
}

LSTATUS DeleteValue(HKEY key, std::u16string_view name) {
    Session session;
    State& state = session.state;
    const std::optional<KeyRef> ref = Lookup(state, key);
    if (!ref) return ERROR_INVALID_HANDLE;
    return Modify(state, [&](Tree& tree, bool& changed) -> LSTATUS {
        Key* node = Resolve(tree, ref->root, ref->path);
        if (!node) return ERROR_KEY_DELETED;
        changed = node->RemoveValue(name);
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS GetSubkeyName(HKEY key, DWORD index, std::u16string* name) {
    Session session;
    State& state = session.state;
    const std::optional<KeyRef> ref = Lookup(state, key);
    if (!ref) return ERROR_INVALID_HANDLE;
    const Key* node = Resolve(state.tree, ref->root, ref->path);
    if (!node) return ERROR_KEY_DELETED;
    const std::vector<const Key*> subkeys = node->Subkeys();
    if (index >= subkeys.size()) return ERROR_NO_MORE_ITEMS;
    *name = subkeys[index]->Name();
    return ERROR_SUCCESS;
}

LSTATUS DeleteKey(HKEY parent, std::u16string_view path) {
    Session session;
    State& state = session.state;
    const std::optional<KeyRef> ref = Lookup(state, parent);
    if (!ref) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> target;
    const LSTATUS status = ChildPath(*ref, path, &target);
    if (status != ERROR_SUCCESS) return status;
    if (target.empty()) return ERROR_ACCESS_DENIED;  // a root key stays
    const std::u16string leaf = target.back();
    target.pop_back();
    return Modify(state, [&](Tree& tree, bool& changed) -> LSTATUS {
        if (!Resolve(tree, ref->root, ref->path)) return ERROR_KEY_DELETED;
        Key* node = Resolve(tree, ref->root, target);
        const Key* doomed = node ? node->FindSubkey(leaf) : nullptr;
        if (!doomed) return ERROR_FILE_NOT_FOUND;
        if (doomed->HasSubkeys()) return ERROR_ACCESS_DENIED;
        node->RemoveSubkey(leaf);
        changed = true;
        return ERROR_SUCCESS;
    });
}

void SwitchStore(const std::string& file) {
    Session session;
    State& state = session.state;
    state.file = file;
    state.tree.Clear();
    state.treeStamp.reset();
    state.processOnly.Clear();
    Reload(state);  // a damaged file shows at the next open
}

StoreCheck CheckStore() {
    Session session;
    State& state = session.state;
    const LSTATUS status = Reload(state);
    return {state.file, status, state.badLine};
}

void KeepStoreInMemory() {
    Session session;
    State& state = session.state;
    Reload(state);  // what the file holds now, when it can be read
    state.file.clear();
}

LSTATUS SetProcessValue(HKEY root, std::u16string_view path, std::u16string_view name, DWORD type,
                        std::vector<BYTE> data) {
    Session session;
    State& state = session.state;
    const std::optional<KeyRef> ref = Lookup(state, root);
    if (!ref) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string_view> names;
    const LSTATUS status = NewKeyNames(path, &names);
    if (status != ERROR_SUCCESS) return status;
    if (!IsValidValueName(name)) return ERROR_INVALID_PARAMETER;
    // The handle's own path is made as well: it may name a key only the store holds.
    Key* node = &state.processOnly.RootKey(ref->root);
    bool created;
    for (const std::u16string& keyName : ref->path) node = &node->AddSubkey(keyName, &created);
    for (std::u16string_view keyName : names) node = &node->AddSubkey(keyName, &created);
    node->SetValue(name, type, std::move(data));
    return ERROR_SUCCESS;
}

LSTATUS ClearStore() {
    Session session;
    State& state = session.state;
    state.tree.Clear();
    state.treeStamp.reset();
    if (state.file.empty()) return ERROR_SUCCESS;
    return WithFileLock(state, [&](const RegistryFileLock& fileLock) {
        return fileLock.Replace(FormatRegistry(state.tree));  // also mends a damaged file
    });
}

std::unique_ptr<RegistryFileLock> HoldFileLock() {
    std::string file;
    {
        Session session;
        if (session.state.held != nullptr) return nullptr;  // held already
        file = session.state.file;
    }
    if (file.empty()) return nullptr;
    // Waited for without the store's lock, so that the process's other
    // threads read the registry meanwhile.
    auto lock = std::make_unique<RegistryFileLock>(file);
    if (lock->Status() != ERROR_SUCCESS) return nullptr;
    Session session;
    State& state = session.state;
    if (state.held != nullptr) return nullptr;
    state.held = lock.get();
    state.heldFile = file;
    return lock;
}

void ReleaseFileLock(const RegistryFileLock* lock) {
    Session session;
    State& state = session.state;
    if (state.held == lock) state.held = nullptr;
}

std::string StoreFile() {
    Session session;
    State& state = session.state;
    return state.file;
}

}  // namespace pal::registry
