// LogMessage: one debugger output string per message, "(tick) text\n", with a
// text too long for the line cut short and never written past it.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <widetext.h>
#include <windows.h>

#include "log_capture.h"
#include "log_message.h"

namespace {

using tavik::test::LogCapture;
using WideText = std::basic_string<WCHAR>;

constexpr std::size_t kLineChars = 260;  // the line buffer, terminator included
// "(4294967295) ", the widest tick with its parentheses and blank.
constexpr std::size_t kWidestTick = 13;

struct Line {
    DWORD tick;
    std::u16string text;
};

// Splits "(tick) text\n"; fails the test when the line is not of that form.
Line Parse(const std::u16string& raw) {
    EXPECT_GE(raw.size(), 4u);
    EXPECT_EQ(raw.front(), u'(');
    EXPECT_EQ(raw.back(), u'\n');
    const std::size_t close = raw.find(u") ");
    if (close == std::u16string::npos || raw.size() < close + 3) {
        ADD_FAILURE() << "no tick in the line";
        return {};
    }
    unsigned long long tick = 0;
    for (std::size_t i = 1; i < close; ++i) {
        EXPECT_TRUE(raw[i] >= u'0' && raw[i] <= u'9') << "unit " << i;
        tick = tick * 10 + static_cast<unsigned>(raw[i] - u'0');
    }
    EXPECT_LE(tick, 0xFFFFFFFFull);
    return {static_cast<DWORD>(tick), raw.substr(close + 2, raw.size() - close - 3)};
}

std::u16string Utf16(const WideText& text) {
    return {text.begin(), text.end()};
}

TEST(LogMessage, WritesTheTickCountTheTextAndALineFeed) {
    LogCapture log;
    const DWORD before = GetTickCount();
    LogMessage(W("Power OffQ!"));
    const DWORD after = GetTickCount();
    ASSERT_EQ(log.Raw().size(), 1u);
    const Line line = Parse(log.Raw()[0]);
    EXPECT_EQ(line.text, u"Power OffQ!");
    EXPECT_GE(line.tick, before);
    EXPECT_LE(line.tick, after);
}

struct TextCase {
    std::string name;
    WideText text;
    bool cut;  // too long for the line with the widest tick
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class LogMessageText : public ::testing::TestWithParam<TextCase> {};

TEST_P(LogMessageText, KeepsTheTextOrCutsItToTheLine) {
    const TextCase& c = GetParam();
    LogCapture log;
    LogMessage(c.text.c_str());
    const std::vector<std::u16string> lines = log.Raw();
    ASSERT_EQ(lines.size(), 1u);
    const std::u16string& raw = lines[0];
    const std::u16string text = Parse(raw).text;
    const std::u16string given = Utf16(c.text);
    if (!c.cut) {
        EXPECT_EQ(text, given);
        return;
    }
    // A cut text is the start of the message, as long as the widest tick leaves room for.
    EXPECT_EQ(given.compare(0, text.size(), text), 0);
    EXPECT_LT(text.size(), given.size());
    EXPECT_LE(kWidestTick + text.size() + 1, kLineChars - 1);
    EXPECT_GE(kWidestTick + text.size() + 1, kLineChars - 3);
    EXPECT_LE(raw.size(), kLineChars - 1);
}

// Room for the text beside the widest tick, the line feed and the terminator.
constexpr std::size_t kRoom = kLineChars - kWidestTick - 2;

INSTANTIATE_TEST_SUITE_P(
    Texts, LogMessageText,
    ::testing::Values(TextCase{"Empty", W(""), false},
                      // The text is an argument, never a format: its conversions stay text.
                      TextCase{"PercentSigns", W("100% of %s at %d, 0x%X%%"), false},
                      TextCase{"NotAscii", W("Gr\u00FC\u00DFe \u20AC"), false},
                      TextCase{"LongestSoFar", WideText(kRoom - 2, W('a')), false},
                      TextCase{"JustTooLong", WideText(kRoom + 1, W('b')), true},
                      // An ATTACH line with a long module path comes nearest in practice.
                      TextCase{"FarTooLong", W("ATTACH ") + WideText(2000, W('c')), true}),
    [](const auto& info) { return info.param.name; });

TEST(LogMessage, NullTextGivesAnEmptyLine) {
    LogCapture log;
    LogMessage(nullptr);
    ASSERT_EQ(log.Raw().size(), 1u);
    EXPECT_EQ(Parse(log.Raw()[0]).text, u"");
}

// A message with values is formatted as wsprintfW formats it, at most 1024
// characters, and then written as LogMessage writes any text.
TEST(LogFormattedMessage, FormatsAsWsprintfAndLogsTheResult) {
    const WideText longArgument(2000, W('d'));
    struct Case {
        const char* name;
        std::u16string expected;
        void (*log)(const WideText& argument);
    };
    const Case cases[] = {
        {"Values", u"Not a valid MP3 frame header, nCurPos 0x1A2B",
         [](const WideText&) {
             LogFormattedMessage(W("Not a valid MP3 frame header, nCurPos 0x%X"), 0x1A2B);
         }},
        {"SignedValues", u"FillBuffer(): Read Buffer error, m_nRawSampleSize -1, nSize 417",
         [](const WideText&) {
             LogFormattedMessage(
                 W("FillBuffer(): Read Buffer error, m_nRawSampleSize %d, nSize %d"), -1, 417);
         }},
        {"LongerThanTheLine", std::u16string(kRoom, u'd'),
         [](const WideText& argument) { LogFormattedMessage(W("%s"), argument.c_str()); }},
    };
    for (const Case& c : cases) {
        LogCapture log;
        c.log(longArgument);
        ASSERT_EQ(log.Raw().size(), 1u) << c.name;
        const std::u16string text = Parse(log.Raw()[0]).text;
        if (c.expected.size() == kRoom) {
            // Cut as LogMessage cuts: the start of the message, as the tick leaves room for.
            EXPECT_EQ(c.expected.compare(0, text.size(), text), 0) << c.name;
            EXPECT_GE(text.size(), kRoom - 2) << c.name;
        } else {
            EXPECT_EQ(text, c.expected) << c.name;
        }
    }
}

}  // namespace
