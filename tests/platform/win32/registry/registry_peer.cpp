// The other process of the registry tests. It uses the registry the
// environment names, as every program of the system does.
//
//   registry_peer where                       prints the registry file
//   registry_peer set PATH NAME TEXT          HKCU\PATH's NAME = TEXT (REG_SZ)
//   registry_peer get PATH NAME               prints HKCU\PATH's NAME
//   registry_peer fill PATH PREFIX COUNT      PREFIX0.. = 0.. (REG_DWORD), one
//                                             open, set and close for each
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "log_capture.h"
#include "pal/registry_store.h"

namespace {

std::u16string Wide(const char* text) {
    return tavik::test::ToUtf16(text);
}

int Fail(const char* what, LSTATUS status) {
    std::fprintf(stderr, "registry_peer: %s failed with %ld\n", what, static_cast<long>(status));
    return 1;
}

int Set(const char* path, const char* name, DWORD type, const std::vector<BYTE>& data) {
    HKEY key;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, Wide(path).c_str(), 0, nullptr,
                                     REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return Fail("RegCreateKeyExW", status);
    status = RegSetValueExW(key, Wide(name).c_str(), 0, type, data.data(),
                            static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : Fail("RegSetValueExW", status);
}

int Get(const char* path, const char* name) {
    HKEY key;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, Wide(path).c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) return Fail("RegOpenKeyExW", status);
    WCHAR text[1024] = {};
    DWORD size = sizeof text - sizeof(WCHAR);
    DWORD type;
    status = RegQueryValueExW(key, Wide(name).c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return Fail("RegQueryValueExW", status);
    std::fputs(tavik::test::ToUtf8(text).c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "where" && argc == 2) {
        std::fputs(pal::registry::FilePath().c_str(), stdout);
        return Set("Software\\Tavik\\Peer", "Here", REG_SZ, {});
    }
    if (command == "set" && argc == 5) {
        const std::u16string text = Wide(argv[4]);
        const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
        return Set(argv[2], argv[3], REG_SZ, {bytes, bytes + (text.size() + 1) * sizeof(WCHAR)});
    }
    if (command == "get" && argc == 4) return Get(argv[2], argv[3]);
    if (command == "fill" && argc == 5) {
        const DWORD count = static_cast<DWORD>(std::stoul(argv[4]));
        for (DWORD i = 0; i < count; ++i) {
            const std::string name = argv[3] + std::to_string(i);
            const auto* bytes = reinterpret_cast<const BYTE*>(&i);
            if (Set(argv[2], name.c_str(), REG_DWORD, {bytes, bytes + sizeof i}) != 0) return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "registry_peer: unknown command\n");
    return 2;
}
