/*
 * Registers a window class under the given name, shows a one-pixel popup of it and asks for the
 * foreground. The destructor destroys the window before it unregisters the class, because Windows
 * refuses to unregister a class that still has windows. TakeCloseMessages must run on the thread
 * that made the window, as PeekMessageW reads only the calling thread's queue.
 */
#include "front_window.h"

namespace tavik::test {
namespace {

LPCWSTR Wide(const std::u16string& text) {
    return reinterpret_cast<LPCWSTR>(text.c_str());
}

}  // namespace

FrontWindow::FrontWindow(const std::u16string& className) : m_className(className) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.lpszClassName = Wide(m_className);
    RegisterClassW(&windowClass);
    m_window = CreateWindowExW(0, Wide(m_className), L"", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, NULL,
                               NULL, windowClass.hInstance, NULL);
    SetForegroundWindow(m_window);
}

FrontWindow::~FrontWindow() {
    DestroyWindow(m_window);
    UnregisterClassW(Wide(m_className), GetModuleHandleW(NULL));
}

bool FrontWindow::InFront() const {
    // GetForegroundWindow may return null, so without the first test a window that failed to be
    // created could count as being in front.
    return m_window != NULL && GetForegroundWindow() == m_window;
}

std::vector<CloseMessage> FrontWindow::TakeCloseMessages() {
    std::vector<CloseMessage> closes;
    MSG message;
    while (PeekMessageW(&message, m_window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
        closes.push_back({message.wParam, message.lParam});
    }
    return closes;
}

}  // namespace tavik::test
