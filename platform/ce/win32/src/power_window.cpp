// The system's power events on Windows: WM_POWERBROADCAST, received by a
// message-only window on a thread of the layer. A message-only window gets no
// broadcasts, so it registers for the system's suspend and resume
// notifications, which Windows sends to the window itself (Windows 8 on).
// The system waits for the window's answer before it sleeps, so the suspend
// has reached the queues, and had its moment to be read, by then; the answer
// also waits until no call of the file library is in progress, within the
// time the system gives.
#include <string>

#include <windows.h>

#include <widetext.h>

#include "file_access.h"
#include "system_power.h"

namespace pal::power {
namespace {

// The window's class, by which tests find it (FindWindowExW with HWND_MESSAGE).
constexpr const WCHAR* kClassName = W("TavikPowerBroadcasts");
// How long Windows waits for an answer to PBT_APMSUSPEND: about two seconds.
constexpr ULONGLONG kSuspendAnswerLimitMs = 2000;

using RegisterNotification = HPOWERNOTIFY(WINAPI*)(HANDLE recipient, DWORD flags);
using UnregisterNotification = BOOL(WINAPI*)(HPOWERNOTIFY notification);

// The layer's diagnostic line, in the debugger output.
void Say(const std::wstring& text) {
    OutputDebugStringW((W("tavik_pal: power notifications: ") + text + W("\n")).c_str());
}

std::wstring ErrorText(DWORD error) {
    return W("(error ") + std::to_wstring(error) + W(")");
}

LRESULT CALLBACK PowerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_POWERBROADCAST:
            if (wParam == PBT_APMSUSPEND) {
                const ULONGLONG received = GetTickCount64();
                SystemSuspending();
                const ULONGLONG spent = GetTickCount64() - received;
                WaitForFileAccessToStop(static_cast<DWORD>(
                    spent < kSuspendAnswerLimitMs ? kSuspendAnswerLimitMs - spent : 0));
            } else if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND) {
                SystemResumed();
            }
            return TRUE;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// This library's own module, which the window class belongs to.
HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&PowerWindowProc), &module);
    return module;
}

class PowerWindow : public SystemPowerSource {
  public:
    PowerWindow();
    ~PowerWindow() override;
    PowerWindow(const PowerWindow&) = delete;
    PowerWindow& operator=(const PowerWindow&) = delete;

  private:
    static DWORD WINAPI ThreadMain(LPVOID self);
    // On the window's thread: the window, its registration and its messages.
    void Run();
    bool Open();

    HANDLE m_ready;
    HANDLE m_thread = nullptr;
    HWND m_window = nullptr;  // written by the thread before m_ready is set
};

PowerWindow::PowerWindow() : m_ready(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (m_ready) m_thread = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
    if (!m_thread) {
        Say(W("no thread for the power broadcast window ") + ErrorText(GetLastError()));
        return;
    }
    WaitForSingleObject(m_ready, INFINITE);
}

PowerWindow::~PowerWindow() {
    if (m_thread) {
        // A suspend that waits for file access to stop must not hold up the close.
        AbandonFileAccessWaits();
        if (m_window) PostMessageW(m_window, WM_CLOSE, 0, 0);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    if (m_ready) CloseHandle(m_ready);
}

DWORD WINAPI PowerWindow::ThreadMain(LPVOID self) {
    static_cast<PowerWindow*>(self)->Run();
    return 0;
}

bool PowerWindow::Open() {
    const HINSTANCE module = ThisModule();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = PowerWindowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kClassName;
    // A class registered by an earlier window of this process serves again.
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        Say(W("no power broadcast window class ") + ErrorText(GetLastError()));
        return false;
    }
    m_window = CreateWindowExW(0, kClassName, W(""), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module,
                               nullptr);
    if (!m_window) {
        Say(W("no power broadcast window ") + ErrorText(GetLastError()));
        return false;
    }
    return true;
}

void PowerWindow::Run() {
    if (!Open()) {
        SetEvent(m_ready);
        return;
    }
    // Looked up, not imported, so that the library still loads where it is missing.
    const HMODULE user32 = GetModuleHandleW(W("user32.dll"));
    const auto registerNotification = reinterpret_cast<RegisterNotification>(
        reinterpret_cast<void*>(GetProcAddress(user32, "RegisterSuspendResumeNotification")));
    const auto unregisterNotification = reinterpret_cast<UnregisterNotification>(
        reinterpret_cast<void*>(GetProcAddress(user32, "UnregisterSuspendResumeNotification")));
    HPOWERNOTIFY notification = nullptr;
    if (!registerNotification || !unregisterNotification) {
        Say(W("the system has no RegisterSuspendResumeNotification"));
    } else if (!(notification = registerNotification(m_window, DEVICE_NOTIFY_WINDOW_HANDLE))) {
        Say(W("no suspend and resume notifications ") + ErrorText(GetLastError()));
    }
    SetEvent(m_ready);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    if (notification) unregisterNotification(notification);
}

}  // namespace

std::unique_ptr<SystemPowerSource> FollowSystemPower() {
    WCHAR choice[8] = {};
    const DWORD length = GetEnvironmentVariableW(W("TAVIK_POWER_SOURCE"), choice, 8);
    if (length > 0 && length < 8 && std::wstring(choice) == W("none")) return nullptr;
    return std::make_unique<PowerWindow>();
}

}  // namespace pal::power
