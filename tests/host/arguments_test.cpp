// The command line: what each valid line asks for, and the complaint about
// each invalid one.
#include <gtest/gtest.h>

#include <sstream>

#include "arguments.h"

namespace tavik::cli {
namespace {

// Splits on whitespace alone, with no quoting or escapes, so a table row cannot hold a file name
// with a space or an empty argument. An empty line gives an empty vector, which is how the "no
// command given" row is reached, while "--out=" stays one word with nothing after the sign.
std::vector<std::string> Split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Rows fill this aggregate by position, so a new field belongs at the end with a default, as exact
// has; one put in the middle would shift the values of every row.
struct ValidCase {
    const char* line;
    Command command;
    std::vector<std::string> files;
    // Four neighbouring flags of one type: two values swapped in a row still compile and show up
    // only as a failed expectation.
    bool json, log, ringtone, noDecode;
    // In units of 100 ns: 12.5 seconds is 125000000 and 0.0000001 seconds is 1. An empty optional
    // means no start was asked for, which is distinct from an explicit 0.
    std::optional<int64_t> start;
    // Rows that do not use this option or the next give an empty string, not null.
    const char* out;
    const char* wav;
    bool exact = false;
};

// Test output names a case by its command line.
void PrintTo(const ValidCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class ValidLine : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidLine, IsUnderstood) {
    const ValidCase& c = GetParam();
    const ParsedArguments parsed = ParseArguments(Split(c.line));
    // Stops the case here, since after an unexpected complaint the comparisons below would only
    // add noise to the real failure.
    ASSERT_EQ(parsed.error, "") << c.line;
    const Options& o = parsed.options;
    EXPECT_EQ(o.command, c.command);
    EXPECT_EQ(o.files, c.files);
    EXPECT_EQ(o.json, c.json);
    EXPECT_EQ(o.log, c.log);
    EXPECT_EQ(o.ringtone, c.ringtone);
    EXPECT_EQ(o.noDecode, c.noDecode);
    // Compares optionals, so "--start 0" passes only if the parser stored a zero; leaving the
    // start empty would fail.
    EXPECT_EQ(o.start, c.start);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.wav, c.wav);
    EXPECT_EQ(o.exact, c.exact);
}

// The rows also vary the layout: an option before the command, options after the file, values
// given as "--start 12.5" and as "--start=0.0000001". After a bare "--", the word "--odd-name.mp3"
// counts as a file although it begins with dashes.
INSTANTIATE_TEST_SUITE_P(
    Lines, ValidLine,
    ::testing::Values(
        ValidCase{"info a.mp3 b.mp3",
                  Command::Info,
                  {"a.mp3", "b.mp3"},
                  false,
                  false,
                  false,
                  false,
                  {},
                  "",
                  ""},
        ValidCase{"--log info --json a.mp3",
                  Command::Info,
                  {"a.mp3"},
                  true,
                  true,
                  false,
                  false,
                  {},
                  "",
                  ""},
        ValidCase{"info --exact a.mp3",
                  Command::Info,
                  {"a.mp3"},
                  false,
                  false,
                  false,
                  false,
                  {},
                  "",
                  "",
                  true},
        ValidCase{"play a.mp3 --ringtone --exact --no-decode",
                  Command::Play,
                  {"a.mp3"},
                  false,
                  false,
                  true,
                  true,
                  {},
                  "",
                  "",
                  true},
        ValidCase{"play a.mp3 --start 12.5 --ringtone --out f.mp3 --wav p.wav",
                  Command::Play,
                  {"a.mp3"},
                  false,
                  false,
                  true,
                  false,
                  125000000,
                  "f.mp3",
                  "p.wav"},
        ValidCase{"play --start=0.0000001 --out=x a.mp3 --no-decode",
                  Command::Play,
                  {"a.mp3"},
                  false,
                  false,
                  false,
                  true,
                  1,
                  "x",
                  ""},
        ValidCase{"play -- --odd-name.mp3",
                  Command::Play,
                  {"--odd-name.mp3"},
                  false,
                  false,
                  false,
                  false,
                  {},
                  "",
                  ""},
        ValidCase{"play a.mp3 --start 0",
                  Command::Play,
                  {"a.mp3"},
                  false,
                  false,
                  false,
                  false,
                  0,
                  "",
                  ""},
        ValidCase{"register --log", Command::Register, {}, false, true, false, false, {}, "", ""},
        ValidCase{"unregister", Command::Unregister, {}, false, false, false, false, {}, "", ""},
        ValidCase{"--version", Command::Version, {}, false, false, false, false, {}, "", ""}));

// Help is expected as the command itself, with the subject held apart in helpFor. The word and the
// flag both work, on either side of the subject, and a file already named, as in "info a.mp3 -h",
// does not get in the way.
TEST(HelpLine, NamesTheCommandItIsAbout) {
    const std::pair<const char*, Command> cases[] = {
        {"--help", Command::Usage},       {"help", Command::Usage},
        {"help play", Command::Play},     {"play --help", Command::Play},
        {"info a.mp3 -h", Command::Info}, {"--help register", Command::Register}};
    for (const auto& [line, topic] : cases) {
        const ParsedArguments parsed = ParseArguments(Split(line));
        // The checks in this loop do not abort, so one bad line leaves the others tested; the
        // streamed line tells which one failed.
        EXPECT_EQ(parsed.error, "") << line;
        EXPECT_EQ(parsed.options.command, Command::Help) << line;
        EXPECT_EQ(parsed.options.helpFor, topic) << line;
        EXPECT_FALSE(HelpText(topic).empty());
    }
}

// The error is the whole message, compared exactly, so rewording a complaint in the parser means
// changing its row here.
struct InvalidCase {
    const char* line;
    const char* error;
};

// Has to stay in the namespace of InvalidCase, because GoogleTest finds it by argument-dependent
// lookup; without it a failure would print the struct's raw bytes.
void PrintTo(const InvalidCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class InvalidLine : public ::testing::TestWithParam<InvalidCase> {};

// Looks at the complaint only; what the options hold after a refused line is left open.
TEST_P(InvalidLine, IsRefusedWithItsReason) {
    EXPECT_EQ(ParseArguments(Split(GetParam().line)).error, GetParam().error) << GetParam().line;
}

// The prefix Lines can be used again because the suite name differs. The starts "nan", "inf",
// "0x10" and "1e300" are all forms strtod accepts, so a parser resting on it alone would fail
// these rows; 1e300 seconds would also overflow a 64-bit count of 100-ns units.
INSTANTIATE_TEST_SUITE_P(
    Lines, InvalidLine,
    ::testing::Values(
        InvalidCase{"", "no command given"},
        InvalidCase{"decode a.mp3", "unknown command 'decode'"},
        InvalidCase{"info", "info: no file given"}, InvalidCase{"play", "play: no file given"},
        InvalidCase{"play a.mp3 b.mp3", "play: one file at a time, 2 given"},
        InvalidCase{"info --frobnicate a.mp3", "info: unknown option '--frobnicate'"},
        InvalidCase{"info --ringtone a.mp3", "info: --ringtone is an option of play"},
        InvalidCase{"info --out x.mp3 a.mp3", "info: --out is an option of play"},
        InvalidCase{"register --json", "register: --json is an option of info and play"},
        InvalidCase{"unregister --exact", "unregister: --exact is an option of info and play"},
        InvalidCase{"info --exact=1 a.mp3", "info: --exact takes no value"},
        InvalidCase{"unregister --start 1", "unregister: --start is an option of play"},
        InvalidCase{"register a.mp3", "register: takes no file"},
        InvalidCase{"info a.mp3 -",
                    "info: reading standard input is not supported: the filter needs a seekable "
                    "file"},
        InvalidCase{"play a.mp3 --start", "play: --start needs a value"},
        InvalidCase{"play a.mp3 --start -1",
                    "play: --start wants seconds (90, 90.5), m:ss or h:mm:ss, not '-1'"},
        InvalidCase{"play a.mp3 --start ten",
                    "play: --start wants seconds (90, 90.5), m:ss or h:mm:ss, not 'ten'"},
        InvalidCase{"play a.mp3 --start nan",
                    "play: --start wants seconds (90, 90.5), m:ss or h:mm:ss, not 'nan'"},
        InvalidCase{"play a.mp3 --start 1e300",
                    "play: --start wants seconds (90, 90.5), m:ss or h:mm:ss, not '1e300'"},
        InvalidCase{"play a.mp3 --start 0x10",
                    "play: --start wants seconds (90, 90.5), m:ss or h:mm:ss, not '0x10'"},
        InvalidCase{"play a.mp3 --start inf",
                    "play: --start wants seconds (90, 90.5), m:ss or h:mm:ss, not 'inf'"},
        InvalidCase{"play a.mp3 --out a --out b", "play: --out given twice"},
        InvalidCase{"play a.mp3 --out=", "play: --out needs a file name"},
        InvalidCase{"play a.mp3 --json=yes", "play: --json takes no value"},
        InvalidCase{"play a.mp3 --wav p.wav --no-decode",
                    "play: --wav and --no-decode do not go together: nothing is decoded"},
        InvalidCase{"play a.mp3 --out same --wav same", "play: --out and --wav name the same file"},
        InvalidCase{"help frobnicate", "help: unknown command 'frobnicate'"}));

}  // namespace
}  // namespace tavik::cli
