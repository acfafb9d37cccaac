// A stop closes the player's full-screen window when it is in front: our
// POSIX layer's simulated windows, and real ones under Windows (Wine).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "front_window.h"
#include "source_harness.h"

namespace tavik::test {
namespace {

struct WindowCase {
    const char* name;
    std::u16string className;  // empty: no window of the test in front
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
    std::unique_ptr<FrontWindow> window;
    if (!c.className.empty()) {
        window = std::make_unique<FrontWindow>(c.className);
        ASSERT_TRUE(window->InFront());
    }
    SourceFilter source;
    const ScratchFile file(Frames(Cbr48k(), 10));
    ASSERT_EQ(source.Load(file.WidePath()), S_OK);
    ASSERT_EQ(source.Base()->Pause(), S_OK);
    EXPECT_EQ(source.Base()->Stop(), S_OK);
    if (window) {
        const std::vector<CloseMessage> expected =
            c.closed ? std::vector<CloseMessage>{{0, 0}} : std::vector<CloseMessage>{};
        EXPECT_EQ(window->TakeCloseMessages(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FullScreenWindowTest,
    ::testing::Values(WindowCase{"FullScreen", u"PlayerFullScreenWindowClass", true},
                      WindowCase{"LongerNameWithTheSameStart", u"PlayerFullScreenWindowClassic",
                                 true},
                      WindowCase{"ShorterName", u"PlayerFullScreenWindowClas", false},
                      WindowCase{"OtherCase", u"playerfullscreenwindowclass", false},
                      // Equal to the class by a locale's rules, not code unit by code unit.
                      WindowCase{"SharpSForDoubleS", u"PlayerFullScreenWindowCla\u00DF", false},
                      WindowCase{"OtherWindow", u"PlayerMainWindow", false},
                      WindowCase{"NoWindowInFront", u"", false}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tavik::test
