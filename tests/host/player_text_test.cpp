// The player's terminal texts and keys: times as m:ss and h:mm:ss, a status
// line that never reaches the terminal's last column, and the bytes that the
// cursor keys send in both of their modes.
#include <gtest/gtest.h>

#include <algorithm>

#include "player_status.h"
#include "terminal_keys.h"

namespace tavik::cli {
namespace {

// Ten million units make a second, so one unit is 100 ns.
const int64_t kSecond = 10000000;

// Part seconds are dropped, not rounded: 9.5 s reads 0:09. The hour field appears at exactly 3600
// s, from where the minutes get two digits, and a negative time reads as zero.
TEST(PlayerClock, ShowsMinutesAndSecondsThenHours) {
    const struct {
        int64_t units;
        const char* text;
    } cases[] = {
        {0, "0:00"},
        {9 * kSecond + kSecond / 2, "0:09"},
        {61 * kSecond, "1:01"},
        {3599 * kSecond, "59:59"},
        {3600 * kSecond, "1:00:00"},
        {(10 * 3600 + 5 * 60 + 7) * kSecond, "10:05:07"},
        {-kSecond, "0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(PlayerClock(c.units), c.text) << c.units;
}

TEST(PlayerStatusText, FitsTheTerminalAndSaysWhenPausedOrSuspended) {
    const int64_t duration = 3 * 60 * kSecond;
    const struct {
        PlayerState state;
        std::string start;
    } states[] = {{PlayerState::Playing, "Playing "},
                  {PlayerState::Paused, "Paused "},
                  {PlayerState::Suspended, "Suspended "}};
    // Zero columns sets no limit: the whole text is expected, but no bar.
    for (const int columns : {0, 10, 20, 40, 80, 200}) {
        SCOPED_TRACE(columns);
        for (const auto& [state, start] : states) {
            const std::string text = PlayerStatusText(90 * kSecond, duration, state, columns);
            if (columns > 0) {
                // With 10 columns the text may hold at most 9 characters.
                EXPECT_LE(static_cast<int>(text.size()), columns - 1) << text;
            }
            // "Suspended 1:30 / 3:00" is 21 characters, more than the 19 that 20 columns allow, so
            // the full start is checked only at the wider sizes.
            if (columns == 0 || columns > 30) {
                EXPECT_EQ(text.rfind(start + "1:30 / 3:00", 0), 0u) << text;
            }
            // A bar where there is room for one, half full half way.
            const bool bar = columns >= 40;
            EXPECT_EQ(text.find('[') != std::string::npos, bar) << text;
            if (bar) {
                const size_t open = text.find('['), close = text.find(']');
                const std::string inside = text.substr(open + 1, close - open - 1);
                // 90 s of 180 s is half. The integer division rounds down, so a bar 21 wide must
                // hold 10 marks.
                EXPECT_EQ(std::count(inside.begin(), inside.end(), '#'), int(inside.size() / 2));
            }
        }
    }
}

// The length tells two kinds of None apart: 0 asks the caller to keep the bytes and wait for more,
// anything else is input to drop. An escape before a plain letter takes 1, which leaves the letter
// to be decoded as its own key.
TEST(DecodeKey, KnowsTheKeysInBothModesAndWaitsForTheRestOfASequence) {
    const struct {
        std::string bytes;
        PlayerKey key;
        size_t length;
    } cases[] = {
        {" ", PlayerKey::PauseResume, 1},
        {"q", PlayerKey::Quit, 1},
        {"Q", PlayerKey::Quit, 1},
        {"h", PlayerKey::Help, 1},
        {"?", PlayerKey::Help, 1},
        {"x", PlayerKey::None, 1},
        {"\033[D", PlayerKey::Back10, 3},
        {"\033OD", PlayerKey::Back10, 3},
        {"\033[C ", PlayerKey::Forward10, 3},
        {"\033OC", PlayerKey::Forward10, 3},
        {"\033[B", PlayerKey::Back60, 3},
        {"\033[A", PlayerKey::Forward60, 3},
        {"\033[H", PlayerKey::Start, 3},
        {"\033OH", PlayerKey::Start, 3},
        {"\033[1~", PlayerKey::Start, 4},
        {"\033[7~", PlayerKey::Start, 4},
        // Unfinished: nothing taken yet.
        {"\033", PlayerKey::None, 0},
        {"\033[", PlayerKey::None, 0},
        {"\033[1", PlayerKey::None, 0},
        // Sequences of other keys are taken whole and mean nothing.
        {"\033[5~", PlayerKey::None, 4},
        {"\033[1;5C", PlayerKey::None, 6},
        {"\033x", PlayerKey::None, 1},
        {"", PlayerKey::None, 0},
    };
    for (const auto& c : cases) {
        // No case expects 99, so a DecodeKey that leaves the length unset fails.
        size_t length = 99;
        EXPECT_EQ(DecodeKey(c.bytes, &length), c.key) << c.bytes.substr(1);
        EXPECT_EQ(length, c.length) << c.bytes.substr(1);
    }
}

}  // namespace
}  // namespace tavik::cli
