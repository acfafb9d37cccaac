// A window of a given class in front for a test's duration, and the WM_CLOSE
// messages posted to it: our layer's simulated windows on POSIX, real ones
// of user32 on Windows.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <windows.h>

namespace tavik::test {

struct CloseMessage {
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const CloseMessage&) const = default;
    friend void PrintTo(const CloseMessage& m, std::ostream* os) {
        *os << "WM_CLOSE(" << m.wParam << ", " << m.lParam << ")";
    }
};

class FrontWindow {
  public:
    // A new window of the class, made the foreground window.
    explicit FrontWindow(const std::u16string& className);
    ~FrontWindow();
    FrontWindow(const FrontWindow&) = delete;
    FrontWindow& operator=(const FrontWindow&) = delete;

    // Whether the window is the foreground window now.
    bool InFront() const;
    // The WM_CLOSE messages posted to the window since the last call, oldest first.
    std::vector<CloseMessage> TakeCloseMessages();

  private:
    std::u16string m_className;
    HWND m_window;
};

}  // namespace tavik::test
