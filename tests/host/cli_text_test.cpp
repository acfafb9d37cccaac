// The command's text: JSON, HRESULTs, UTF-16, seeking capabilities and the progress bar.
#include <strmif.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "hresult_text.h"
#include "json_writer.h"
#include "progress.h"
#include "seeking_text.h"
#include "wide_text.h"

namespace tavik::cli {
namespace {

// Parsing the output back with a separate JSON library shows that it is valid JSON, not merely the
// text this writer was expected to give.
TEST(JsonWriter, WritesNestedValuesThatParseBack) {
    JsonWriter json;
    json.BeginArray();
    json.BeginObject();
    json.Key("text").String("quote \" backslash \\ tab \t bell \x07 \xC3\xA9");
    json.Key("count").Number(static_cast<int64_t>(-5));
    // The largest unsigned 64-bit value: a detour through int64_t or double would change it, so it
    // needs a path of its own.
    json.Key("big").Number(static_cast<uint64_t>(18446744073709551615ull));
    json.Key("ratio").Number(0.1);
    json.Key("exact").NumberText("68.3438485");
    // JSON has no spelling for infinity, so the writer is expected to put null here and keep the
    // document parseable.
    json.Key("infinite").Number(1.0 / 0.0);
    json.Key("flag").Bool(true);
    json.Key("none").Null();
    json.Key("empty").BeginObject().EndObject();
    json.Key("list").BeginArray().Number(1).Number(2).EndArray();
    json.EndObject();
    json.EndArray();
    const auto parsed = nlohmann::json::parse(json.Text());
    const auto& object = parsed.at(0);
    EXPECT_EQ(object.at("text"), "quote \" backslash \\ tab \t bell \x07 \xC3\xA9");
    EXPECT_EQ(object.at("count"), -5);
    EXPECT_EQ(object.at("big").get<uint64_t>(), 18446744073709551615ull);
    EXPECT_EQ(object.at("ratio").get<double>(), 0.1);
    EXPECT_EQ(object.at("exact").get<double>(), 68.3438485);
    // Searched in the raw text because parsing to a double would also accept other spellings of
    // the same number; NumberText must pass its digits through unchanged.
    EXPECT_NE(json.Text().find("\"exact\": 68.3438485,\n"), std::string::npos) << json.Text();
    EXPECT_TRUE(object.at("infinite").is_null());
    EXPECT_EQ(object.at("flag"), true);
    EXPECT_TRUE(object.at("none").is_null());
    EXPECT_TRUE(object.at("empty").empty());
    EXPECT_EQ(object.at("list"), nlohmann::json::parse("[1,2]"));
    EXPECT_EQ(JsonQuote("\x01"), "\"\\u0001\"");
    // A Latin-1 file name.
    EXPECT_EQ(nlohmann::json::parse(JsonQuote("caf\xE9.mp3")), "caf\xEF\xBF\xBD.mp3");
}

TEST(HresultText, IsEightUpperCaseDigits) {
    EXPECT_EQ(HresultHex(S_OK), "0x00000000");
    EXPECT_EQ(HresultHex(S_FALSE), "0x00000001");
    // The cast is needed because the literal is unsigned and too large for the signed 32-bit
    // HRESULT; its digits must still come out without a sign.
    EXPECT_EQ(HresultHex(static_cast<HRESULT>(0x80040265)), "0x80040265");
    EXPECT_EQ(LoadFailureReason(static_cast<HRESULT>(0x80040265)), "not a valid MPEG audio stream");
    EXPECT_EQ(LoadFailureReason(static_cast<HRESULT>(0xC00D11D2)), "cannot open the file");
}

TEST(WideText, ConvertsBothWaysAndReplacesWhatIsInvalid) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"plain", u"plain"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
    };
    // Each pair is checked in both directions. The last one lies outside the 16-bit range, so it
    // takes four UTF-8 bytes and a surrogate pair.
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    }
    // The literal is split because a hex escape takes every hex digit that follows, so the b would
    // otherwise join \xFF.
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFDb");
    // Decoded leniently, these two bytes would give a slash; instead each becomes its own U+FFFD.
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // an overlong form
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(static_cast<const WCHAR*>(nullptr)), "");
}

TEST(WideText, FileNamesKeepTheirBytesAndShowThemEscaped) {
    const struct {
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"song.mp3", "song.mp3"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"bad\xFF\xFEname.mp3", "bad\\xFF\\xFEname.mp3"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},
        {"a\\xFF", "a\\xFF"},  // a backslash of the name itself stays as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(ShownFileName(c.bytes), c.shown);
        // Unlike Utf8ToUtf16, which replaces invalid bytes, this pair must be lossless, or a file
        // with such a name could not be found again.
        EXPECT_EQ(FileNameFromUtf16(FileNameToUtf16(c.bytes).c_str()), c.bytes);
    }
    // No bytes stand for a lone high surrogate: its text comes back instead.
    EXPECT_EQ(FileNameFromUtf16(u"a\xD800"), "a\xEF\xBF\xBD");
}

TEST(CapabilitiesText, NamesEachFlagAndWhatHasNoName) {
    // Known flags are listed from the lowest bit up, and the bits left over are shown as one hex
    // number: 0x80000004 gives the name for 0x4, then 0x80000000.
    const std::pair<DWORD, const char*> cases[] = {
        {0, "none"},
        {AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration, "seek absolute, get duration"},
        {0x1FF,
         "seek absolute, seek forwards, seek backwards, get current, get stop, get duration, play "
         "backwards, segments, source"},
        {0x80000004, "seek backwards, other 0x80000000"},
        {0x600, "other 0x00000600"},
    };
    for (const auto& [capabilities, text] : cases) {
        EXPECT_EQ(CapabilitiesText(capabilities), text) << capabilities;
    }
}

TEST(ProgressText, ShowsPositionDurationAndSamples) {
    // A zero duration must give an empty bar, although there is no fraction to compute.
    EXPECT_EQ(ProgressText(0, 0, 0), "0:00.0 / 0:00.0 [------------------------------] 0 samples");
    // Times are in 100 ns units: 615000000 is 61.5 s, shown as 1:01.5, and half of 123 s fills 15
    // of the 30 cells.
    EXPECT_EQ(ProgressText(615000000, 1230000000, 42),
              "1:01.5 / 2:03.0 [###############---------------] 42 samples");
    // A position past the duration fills the bar and no more.
    EXPECT_EQ(ProgressText(20000000, 10000000, 7),
              "0:02.0 / 0:01.0 [##############################] 7 samples");
}

}  // namespace
}  // namespace tavik::cli
