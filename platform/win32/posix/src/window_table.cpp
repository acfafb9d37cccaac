// Simulated windows: user32's view of them and the tests' control. A window
// is a class name and a queue of posted messages; handles are never reused.
#include "pal/window_table.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <windows.h>

namespace pal::window {
namespace {

struct Window {
    std::u16string className;
    std::vector<PostedMessage> posted;
};

struct WindowTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, Window> windows;
    // Create hands out 0x10010, then 0x10012 and so on. The count never goes back when a window is
    // destroyed, so a stale handle can't reach a newer window.
    std::uintptr_t next = 0x10010;
    HWND foreground = nullptr;

    // The caller must hold lock, and keep it while using the result: Destroy on another thread
    // would free the Window. Insertions alone don't move it, since unordered_map keeps its
    // elements in place when it rehashes.
    Window* Find(HWND handle) {
        auto it = windows.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == windows.end() ? nullptr : &it->second;
    }
};

WindowTable& Table() {
    static WindowTable* table = new WindowTable;  // lives until exit, like the handle table
    return *table;
}

}  // namespace

HWND Create(const std::u16string& className) {
    WindowTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    const std::uintptr_t value = table.next;
    table.next += 2;
    table.windows.emplace(value, Window{className, {}});
    return reinterpret_cast<HWND>(value);
}

void SetForeground(HWND window) {
    WindowTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    // A null, unknown or destroyed handle clears the foreground instead of leaving the previous
    // window there.
    table.foreground = table.Find(window) ? window : nullptr;
}

std::vector<PostedMessage> TakeMessages(HWND window) {
    WindowTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    Window* found = table.Find(window);
    // The exchange empties the queue under the lock, so each message is taken once. An unknown
    // window gives the same empty result as one without messages.
    return found ? std::exchange(found->posted, {}) : std::vector<PostedMessage>{};
}

void Destroy(HWND window) {
    WindowTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    table.windows.erase(reinterpret_cast<std::uintptr_t>(window));
    // Without this, GetForegroundWindow would go on returning the handle of a window that is gone.
    if (table.foreground == window) table.foreground = nullptr;
}

}  // namespace pal::window

WINUSERAPI HWND WINAPI GetForegroundWindow(void) {
    auto& table = pal::window::Table();
    std::lock_guard<std::mutex> hold(table.lock);
    return table.foreground;
}

WINUSERAPI int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
    auto& table = pal::window::Table();
    std::lock_guard<std::mutex> hold(table.lock);
    const pal::window::Window* window = table.Find(hWnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (lpClassName == nullptr || nMaxCount <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // One place is kept for the terminator. A five-character name with nMaxCount 4 is cut to three
    // characters and returns 3, with no error set; nMaxCount 1 stores just the terminator and
    // returns 0.
    const std::size_t room = static_cast<std::size_t>(nMaxCount) - 1;
    const std::size_t count = std::min(window->className.size(), room);
    std::copy_n(window->className.begin(), count, lpClassName);
    lpClassName[count] = 0;
    return static_cast<int>(count);
}

WINUSERAPI BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto& table = pal::window::Table();
    std::lock_guard<std::mutex> hold(table.lock);
    pal::window::Window* window = table.Find(hWnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Posting only records the message, in order of arrival, until TakeMessages collects it; no
    // window procedure runs.
    window->posted.push_back({Msg, wParam, lParam});
    return TRUE;
}
