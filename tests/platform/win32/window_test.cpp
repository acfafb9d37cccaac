/*
 * Creates windows through pal::window and checks what GetClassNameW, GetForegroundWindow and
 * PostMessageW report for their handles. The same interface picks the foreground window and takes
 * out posted messages, so a test controls one side and observes the other. Each test destroys the
 * windows it creates, which keeps the foreground empty for the next one; destroyed handles also
 * serve as the invalid input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <widetext.h>
#include <windows.h>

#include "log_capture.h"
#include "pal/window_table.h"

namespace {

using pal::window::PostedMessage;

// The terminator counts towards maxCount, so at most maxCount - 1 units of the name are expected.
struct ClassNameCase {
    const char* name;
    std::u16string className;
    int maxCount;
    std::u16string expected;
};

void PrintTo(const ClassNameCase& c, std::ostream* os) {
    *os << c.name;
}

class ClassName : public testing::TestWithParam<ClassNameCase> {};

TEST_P(ClassName, IsCutToTheBuffer) {
    const ClassNameCase& c = GetParam();
    HWND window = pal::window::Create(c.className);
    std::u16string buffer(40, u'#');
    const int copied = GetClassNameW(window, buffer.data(), c.maxCount);
    // The return value leaves out the terminator: Abc with a maxCount of 2 yields A and returns 1.
    EXPECT_EQ(copied, static_cast<int>(c.expected.size()));
    // Reading through c_str stops at the terminator the call wrote; without one, the # filler
    // would turn up in the text.
    EXPECT_EQ(tavik::test::ToUtf8(buffer.c_str()), tavik::test::ToUtf8(c.expected));
    EXPECT_EQ(buffer.substr(c.maxCount), std::u16string(40 - c.maxCount, u'#'))
        << "written past nMaxCount";
    pal::window::Destroy(window);
}

// The player class name has 27 units, so 28 just holds it with its terminator. The name ending in
// Classic is two units longer and is cut to the very same text at that size.
INSTANTIATE_TEST_SUITE_P(
    Window, ClassName,
    testing::Values(ClassNameCase{"PlayerWindowFits", u"PlayerFullScreenWindowClass", 28,
                                  u"PlayerFullScreenWindowClass"},
                    ClassNameCase{"LongerNameIsCut", u"PlayerFullScreenWindowClassic", 28,
                                  u"PlayerFullScreenWindowClass"},
                    ClassNameCase{"RoomForOne", u"Abc", 2, u"A"},
                    ClassNameCase{"RoomForTerminatorOnly", u"Abc", 1, u""},
                    ClassNameCase{"EmptyName", u"", 10, u""}),
    [](const testing::TestParamInfo<ClassNameCase>& info) { return info.param.name; });

TEST(Window, BadWindowsGiveNoClassName) {
    HWND window = pal::window::Create(u"Gone");
    pal::window::Destroy(window);
    // A handle that was once valid and a null one must fail alike and leave the buffer as it was.
    for (HWND bad : {window, static_cast<HWND>(nullptr)}) {
        WCHAR buffer[8] = {u'k', 0};
        SetLastError(0);
        EXPECT_EQ(GetClassNameW(bad, buffer, 8), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_EQ(buffer[0], u'k');
    }
}

TEST(Window, ForegroundFollowsTheTestControl) {
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    HWND player = pal::window::Create(u"PlayerFullScreenWindowClass");
    HWND other = pal::window::Create(u"Desktop");
    EXPECT_EQ(GetForegroundWindow(), nullptr) << "a new window is not in front by itself";
    pal::window::SetForeground(player);
    EXPECT_EQ(GetForegroundWindow(), player);
    pal::window::SetForeground(other);
    EXPECT_EQ(GetForegroundWindow(), other);
    // Destroying the front window leaves none in front; the remaining window does not move up.
    pal::window::Destroy(other);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    pal::window::SetForeground(player);
    pal::window::SetForeground(nullptr);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    pal::window::Destroy(player);
}

TEST(Window, PostedMessagesQueueInOrderUntilTaken) {
    HWND player = pal::window::Create(u"PlayerFullScreenWindowClass");
    HWND other = pal::window::Create(u"Desktop");
    EXPECT_TRUE(PostMessageW(player, WM_CLOSE, 0, 0));
    // Distinct non-zero parameters, one of them negative, would expose values that were swapped or
    // dropped on the way.
    EXPECT_TRUE(PostMessageW(player, 0x8001, 7, -9));
    EXPECT_EQ(pal::window::TakeMessages(other), std::vector<PostedMessage>{});
    EXPECT_EQ(pal::window::TakeMessages(player),
              (std::vector<PostedMessage>{{WM_CLOSE, 0, 0}, {0x8001, 7, -9}}));
    // Taking the messages empties the queue, so a second take finds nothing.
    EXPECT_EQ(pal::window::TakeMessages(player), std::vector<PostedMessage>{});

    pal::window::Destroy(player);
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(player, WM_CLOSE, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    pal::window::Destroy(other);
}

}  // namespace
