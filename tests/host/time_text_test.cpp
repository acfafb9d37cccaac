// Stream times as the command shows them and as --start reads them.
#include <gtest/gtest.h>

#include <cstdint>

#include "time_text.h"

namespace tavik::cli {
namespace {

TEST(ClockText, ShowsMinutesSecondsAndMillisecondsAndHoursFromAnHourOn) {
    // The figures are in units of 100 ns, 10,000 to the millisecond. Rounding has to come before
    // the split into fields: 599995000 units are 59,999.5 ms, which round to 60,000 ms and show as
    // 1:00.000, not as 0:60.000.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0:00.000"},
        {30560000, "0:03.056"},
        {4999, "0:00.000"},  // to the nearest millisecond
        {5000, "0:00.001"},
        {599995000, "1:00.000"},  // rounding carries into the minute
        {905000000, "1:30.500"},
        {35999990000, "59:59.999"},
        {36000000000, "1:00:00.000"},
        {36610010000, "1:01:01.001"},
        {3600000000000, "100:00:00.000"},
        {-15000000, "-0:01.500"},
    };
    for (const auto& [units, text] : cases) EXPECT_EQ(ClockText(units), text) << units;
}

TEST(SecondsText, IsTheExactDecimalOfThe100NsFigure) {
    // Seven decimals hold a 100 ns figure exactly, and trailing zeros go, along with a point left
    // bare: 15000000 gives 1.5 and 36000000000 gives 3600. INT64_MIN is here because its magnitude
    // does not fit in int64_t, so it cannot simply be negated first.
    const std::pair<int64_t, const char*> cases[] = {
        {30560000, "3.056"},
        {0, "0"},
        {15000000, "1.5"},
        {1, "0.0000001"},
        {36000000000, "3600"},
        {1000000000000, "100000"},
        {-15000000, "-1.5"},
        // Quotients that 32-bit x86 rounds twice when it divides in double,
        // to 0.0010549000000000001 and 68.34384850000001.
        {10549, "0.0010549"},
        {683438485, "68.3438485"},
        {INT64_MAX, "922337203685.4775807"},
        {INT64_MIN, "-922337203685.4775808"},
    };
    for (const auto& [units, text] : cases) EXPECT_EQ(SecondsText(units), text) << units;
}

TEST(TimeTextParsing, TakesSecondsMinutesAndHours) {
    // The results are in 100 ns units: 2:03:04.5 is 7384.5 s, times 10,000,000 is 73845000000.
    // Rounding can carry into the whole seconds, as 1.99999999 s is 19,999,999.9 units and becomes
    // 20000000. Leading zeros do not mean octal.
    const std::pair<const char*, int64_t> cases[] = {
        {"0", 0},
        {"90", 900000000},
        {"90.5", 905000000},
        {"0.0000001", 1},
        {"0.00000005", 1},  // to the nearest 100 ns
        {"0.00000004", 0},
        {"1.99999999", 20000000},
        {"007", 70000000},
        {"1:30", 900000000},
        {"1:30.25", 902500000},
        {"0:05", 50000000},
        {"90:00", 54000000000},  // minutes beyond an hour
        {"1:00:00", 36000000000},
        {"2:03:04.5", 73845000000},
        {"4294967.296", 42949672960000},  // 2^32 ms, taken as it is
    };
    for (const auto& [text, units] : cases) EXPECT_EQ(ParseTimeText(text), units) << text;
}

TEST(TimeTextParsing, RefusesEverythingElse) {
    // A field after a colon needs exactly two digits and a value below 60, and only the last field
    // may have a fraction, with digits on both sides of the point. The signs, blanks, hex,
    // exponents and words are forms that strtod would take. 100000000001 seconds would still fit
    // in int64_t as about 1.0e18 units, so its refusal shows a limit set below the overflow.
    for (const char* text : {"",
                             "soon",
                             "-1",
                             "+1",
                             " 1",
                             "1 ",
                             "0x10",
                             "0X10",
                             "inf",
                             "infinity",
                             "nan",
                             "1e3",
                             "1E3",
                             "1.",
                             ".5",
                             "1..5",
                             "1.5.5",
                             "1:",
                             ":30",
                             "1:5",
                             "1:60",
                             "1:030",
                             "1:2:3",
                             "1:60:00",
                             "1:00:60",
                             "1:2:03:04",
                             "1.5:30",
                             "1:30.",
                             "1,5",
                             "100000000001",
                             "99999999999999999999",
                             "1:00:00:00"}) {
        // Zero is a valid time, so a refusal has to be nullopt and not 0.
        EXPECT_EQ(ParseTimeText(text), std::nullopt) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace tavik::cli
