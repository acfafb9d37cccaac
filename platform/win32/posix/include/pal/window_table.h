// Test control of the simulated windows behind user32: tests create windows
// with a class name, choose the one in front and read what was posted to them.
#pragma once

#include <string>
#include <vector>

#include "pal/win_types.h"

namespace pal::window {

struct PostedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const PostedMessage&) const = default;
};

// A new window of the class; it is not in front until SetForeground.
HWND Create(const std::u16string& className);
// Makes the window the foreground window; null leaves no window in front.
void SetForeground(HWND window);
// The messages posted to the window since the last call, oldest first; the
// window's queue is empty afterwards.
std::vector<PostedMessage> TakeMessages(HWND window);
// The handle becomes invalid; a destroyed foreground window leaves none in front.
void Destroy(HWND window);

}  // namespace pal::window
