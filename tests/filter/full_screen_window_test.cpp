// A stop closes the player's full-screen window when it is in front. The
// windows are our POSIX layer's simulated ones, which tests create, bring to
// the front and read the posted messages of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pal/window_table.h"
#include "source_harness.h"

namespace tavik::test {
namespace {

struct WindowCase {
    const char* name;
    std::u16string className;  // empty: no window in front
    bool closed;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class FullScreenWindowTest : public ::testing::TestWithParam<WindowCase> {
  protected:
    void SetUp() override { ClearSettings(); }
};

TEST_P(FullScreenWindowTest, StopClosesOnlyThePlayersFullScreenWindow) {
    const WindowCase& c = GetParam();
    HWND window = NULL;
    if (!c.className.empty()) {
        window = pal::window::Create(c.className);
        pal::window::SetForeground(window);
    }
    SourceFilter source;
    const ScratchFile file(Frames(Cbr48k(), 10));
    ASSERT_EQ(source.Load(file.WidePath()), S_OK);
    ASSERT_EQ(source.Base()->Pause(), S_OK);
    EXPECT_EQ(source.Base()->Stop(), S_OK);
    if (window != NULL) {
        const std::vector<pal::window::PostedMessage> posted = pal::window::TakeMessages(window);
        if (c.closed) {
            EXPECT_EQ(posted, (std::vector<pal::window::PostedMessage>{{WM_CLOSE, 0, 0}}));
        } else {
            EXPECT_TRUE(posted.empty());
        }
        pal::window::Destroy(window);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FullScreenWindowTest,
    ::testing::Values(WindowCase{"FullScreen", u"PlayerFullScreenWindowClass", true},
                      WindowCase{"LongerNameWithTheSameStart", u"PlayerFullScreenWindowClassic",
                                 true},
                      WindowCase{"ShorterName", u"PlayerFullScreenWindowClas", false},
                      WindowCase{"OtherCase", u"playerfullscreenwindowclass", false},
                      WindowCase{"OtherWindow", u"PlayerMainWindow", false},
                      WindowCase{"NoWindowInFront", u"", false}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tavik::test
