/*
 * Gives a test one simulated window: the constructor creates it and brings it to the front, the
 * destructor removes it, and the messages taken for it are reduced to the WM_CLOSE ones, in their
 * order.
 */
#include "front_window.h"

#include "pal/window_table.h"

namespace tavik::test {

FrontWindow::FrontWindow(const std::u16string& className)
    : m_className(className), m_window(pal::window::Create(className)) {
    pal::window::SetForeground(m_window);
}

FrontWindow::~FrontWindow() {
    pal::window::Destroy(m_window);
}

bool FrontWindow::InFront() const {
    return GetForegroundWindow() == m_window;
}

std::vector<CloseMessage> FrontWindow::TakeCloseMessages() {
    std::vector<CloseMessage> closes;
    for (const pal::window::PostedMessage& posted : pal::window::TakeMessages(m_window)) {
        if (posted.message == WM_CLOSE) closes.push_back({posted.wParam, posted.lParam});
    }
    return closes;
}

}  // namespace tavik::test
