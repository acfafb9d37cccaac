/*
 * Checks the callers' arguments before any queue is touched and lays out the power broadcast as
 * bytes for a queue message.
 */
#include "queue_calls.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include <pm.h>

namespace pal::ce {
namespace {

constexpr DWORD kQueueFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;

}  // namespace

bool IsValidSize(const MSGQUEUEOPTIONS* options) {
    return options != nullptr && options->dwSize == sizeof(MSGQUEUEOPTIONS);
}

bool AreValidCreateArguments(LPCWSTR name, const MSGQUEUEOPTIONS* options) {
    // Unknown flag bits are refused, while dwMaxMessages is not checked because 0 means no limit.
    return IsValidSize(options) && (options->dwFlags & ~kQueueFlags) == 0 &&
           options->cbMaxMessage != 0 &&
           (name == nullptr || std::basic_string_view<WCHAR>(name).size() < MAX_PATH);
}

bool AreValidReadArguments(const void* buffer, DWORD size, const DWORD* bytesRead) {
    return buffer != nullptr && size != 0 && bytesRead != nullptr;
}

bool AreValidWriteArguments(const void* data, DWORD size, DWORD flags) {
    return data != nullptr && size != 0 && (flags & ~MSGQUEUE_MSGALERT) == 0;
}

std::vector<BYTE> MakeBroadcast(DWORD code, DWORD flags, const std::basic_string<WCHAR>& name) {
    // Counts the terminator: "on" gives (2 + 1) * 2 = 6 bytes, and with three 4-byte fields a
    // message of 18.
    const DWORD nameBytes = static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR));
    const DWORD fields[] = {code, flags, nameBytes};
    // The fields are copied as one block, so the name must begin right behind them with no
    // padding.
    static_assert(offsetof(POWER_BROADCAST, SystemPowerState) == sizeof(fields));
    std::vector<BYTE> message(sizeof(fields) + nameBytes);
    std::memcpy(message.data(), fields, sizeof(fields));
    std::memcpy(message.data() + sizeof(fields), name.c_str(), nameBytes);
    return message;
}

}  // namespace pal::ce
