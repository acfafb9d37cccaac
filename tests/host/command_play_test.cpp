// `tavik play`: the bytes delivered are the file's audio, the PCM decoded
// is libmpg123's own decoding of the file, and a start lands on its frame.
#include <windows.h>

#include <widetext.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <regex>

#include "command_fixture.h"
#include "pal/registry_store.h"
#include "reference_tools.h"

namespace tavik::test {
namespace {

// One file to play. The corpus flag picks the lookup in PathFor and also makes PlayFile skip the
// case when the shared corpus is absent; host fixtures run in either case.
struct PlayCase {
    const char* name;
    bool corpus;
};

std::string PathFor(const PlayCase& c) {
    return c.corpus ? CorpusFile(c.name) : HostFixture(c.name);
}

// Test output names a case by its file.
void PrintTo(const PlayCase& c, std::ostream* os) {
    *os << c.name;
}

// googletest accepts only letters, digits and underscores in the name of a parameter, while these
// file names hold dots and dashes, so each goes through TestNameOf. Two files must not come out
// with the same name.
std::string CaseName(const ::testing::TestParamInfo<PlayCase>& info) {
    return TestNameOf(info.param.name);
}

// A file added here runs through both PlayFile tests. It needs at least five frames of audio,
// because the run without --ringtone must reach a maximum of exactly 5 frames per sample.
const PlayCase kPlayCases[] = {
    {"tone-44k-stereo-128k.mp3", false},
    {"tone-44k-stereo-128k-tagged.mp3", false},
    {"tone-48k-mono-64k.mp3", false},
    {"tone-44k-stereo-vbr.mp3", false},
    {"tone-22k-mono-32k.mp3", false},
    {"tinytag-vbr_xing_header.mp3", true},
    {"taglibsharp-sample_v2_3_ext_header.mp3", true},
    {"mutagen-silence-44-s-mpeg25.mp3", true},
};

// The samples of a 16-bit PCM WAV file the command wrote (a 44-byte header).
std::vector<int16_t> WavSamples(const std::string& path) {
    const std::vector<uint8_t> wav = ReadBytes(path);
    // A file shorter than the header gives no samples. Without this check the unsigned subtraction
    // below would wrap round and ask for a huge vector.
    if (wav.size() < 44) return {};
    // The division drops an odd last byte: a file of 49 bytes has 5 after the header and gives 2
    // samples. The copy below takes its length from this count, so it stays inside the file's
    // bytes.
    std::vector<int16_t> samples((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    return samples;
}

class PlayFile : public CommandTest, public ::testing::WithParamInterface<PlayCase> {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before anything else is set up.
        if (IsSkipped()) return;
        // GTEST_SKIP returns from SetUp, so Register is not reached for a skipped case.
        if (GetParam().corpus && !CorpusPresent()) GTEST_SKIP() << "the shared corpus is absent";
        Register();
    }
};

TEST_P(PlayFile, OutHoldsTheFilesAudioBytes) {
    const std::string path = PathFor(GetParam());
    // Both passes write the same frames.mp3, so each one compares the file before the next run
    // replaces it.
    for (const bool ringtone : {false, true}) {
        SCOPED_TRACE(ringtone ? "one frame per sample" : "five frames per sample");
        std::vector<std::string> args = {"play",   path,    "--no-decode",
                                         "--json", "--out", "frames.mp3"};
        if (ringtone) args.push_back("--ringtone");
        CommandResult result;
        const nlohmann::json play = TavikJson(args, &result);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(play.at("ended"), "complete");
        EXPECT_TRUE(play.at("stream_hresult").is_null());
        // With --no-decode there are no decoder counts, and the key is present with null rather
        // than left out.
        EXPECT_TRUE(play.at("decoded").is_null());
        const std::vector<uint8_t> audio = AudioBytes(ReadBytes(path));
        EXPECT_EQ(ReadBytes(InFolder("frames.mp3")), audio);
        EXPECT_EQ(play.at("bytes"), audio.size());
        EXPECT_EQ(play.at("frames_per_sample").at("max"), ringtone ? 1 : 5);
        if (ringtone) {
            // Together with the maximum of 1 above, this proves that every sample holds exactly
            // one frame: if one were empty, there would be more samples than frames.
            EXPECT_EQ(play.at("samples"), play.at("frames"));
        }
    }
}

TEST_P(PlayFile, WavHoldsWhatLibmpg123DecodesFromTheFile) {
    const std::string path = PathFor(GetParam());
    CommandResult result;
    const nlohmann::json play = TavikJson({"play", path, "--json", "--wav", "pcm.wav"}, &result);
    ASSERT_EQ(result.status, 0) << result.err;
    const Pcm direct = DecodeFileWithMpg123(path);
    // An empty reference would make the comparison below pass for a command that decoded nothing.
    ASSERT_FALSE(direct.samples.empty());
    const std::vector<int16_t> decoded = WavSamples(InFolder("pcm.wav"));
    EXPECT_EQ(decoded.size(), direct.samples.size());
    // The vectors are compared as a plain condition, so a failure prints this message and not
    // their elements. The size check before it tells a wrong length from wrong values.
    EXPECT_TRUE(decoded == direct.samples) << "the decoded PCM differs";
    const nlohmann::json& counts = play.at("decoded");
    EXPECT_EQ(counts.at("sample_rate"), direct.sampleRate);
    EXPECT_EQ(counts.at("channels"), direct.channels);
    // A PCM frame holds one value per channel, whereas the sample vector counts single values:
    // 1000 PCM frames of stereo are 2000 samples.
    EXPECT_EQ(counts.at("pcm_frames").get<size_t>() * static_cast<size_t>(direct.channels),
              direct.samples.size());
}

INSTANTIATE_TEST_SUITE_P(Files, PlayFile, ::testing::ValuesIn(kPlayCases), CaseName);

// Fixture for the tests that choose their own file and options. They use only host fixtures, or
// files made from them, so there is no corpus check here.
class PlayCommand : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (!IsSkipped()) Register();
    }
};

// The expected bytes are cut from the file at frame times 192: 1.0 s divided by 24 ms is 41.67, so
// the start falls back to frame 41 at byte 7872, and 0.5 s gives 20.83, so frame 20 at byte 3840.
// This works only because the fixture's first frame begins at byte 0 and its frames are all of one
// size.
TEST_F(PlayCommand, StartLandsOnTheFrameOfThatTime) {
    // Frames of 24 ms and 192 bytes: 1.0 s is within frame 41, 0.5 s within frame 20.
    const std::vector<uint8_t> file = ReadBytes(HostFixture("tone-48k-mono-64k.mp3"));
    for (const auto& [start, frame] :
         {std::pair<const char*, size_t>{"1.0", 41}, {"0.5", 20}, {"0", 0}}) {
        SCOPED_TRACE(start);
        CommandResult result;
        const nlohmann::json play =
            TavikJson({"play", HostFixture("tone-48k-mono-64k.mp3"), "--start", start,
                       "--no-decode", "--json", "--out", "from.mp3"},
                      &result);
        ASSERT_EQ(result.status, 0) << result.err;
        // The start is reported in units of 100 ns, so 1.0 s is 10000000. Rounding instead of
        // truncating keeps a product that falls just below a whole number from losing one unit.
        EXPECT_EQ(play.at("start"), static_cast<int64_t>(std::llround(std::stod(start) * 1e7)));
        const std::vector<uint8_t> expected(file.begin() + static_cast<std::ptrdiff_t>(frame * 192),
                                            file.end());
        EXPECT_EQ(ReadBytes(InFolder("from.mp3")), expected);
    }
}

TEST_F(PlayCommand, StartInSecondsIsTheExactDecimalOfTheStartGiven) {
    // 0.0010549 s is a quotient that 32-bit x86 rounds twice when it divides
    // in double, to 0.0010549000000000001.
    for (const char* start : {"0.0010549", "1.5", "2.0630001", "0"}) {
        SCOPED_TRACE(start);
        const CommandResult result = Tavik({"play", HostFixture("tone-48k-mono-64k.mp3"), "--start",
                                            start, "--no-decode", "--json"});
        ASSERT_EQ(result.status, 0) << result.err;
        // The raw output is searched, not parsed JSON, because the digits themselves are under
        // test. The comma after the number matters: without it 0.0010549000000000001 would also
        // match 0.0010549. A start of 0 has to print as 0, not 0.0.
        EXPECT_NE(result.out.find("\n  \"start_seconds\": " + std::string(start) + ",\n"),
                  std::string::npos)
            << result.out;
    }
}

TEST_F(PlayCommand, StartDecodesLikeTheFileFromThatFrame) {
    // As above: 1.0 s is within frame 41 of 192 bytes.
    const std::vector<uint8_t> file = ReadBytes(HostFixture("tone-48k-mono-64k.mp3"));
    // The tail starts at byte 7872. An MP3 frame can draw on bits stored in frames before it, so
    // the reference must be decoded without those frames, as the command does; cutting samples off
    // a decoding of the whole file could give other values at the start.
    WriteBytes(InFolder("tail.mp3"), std::vector<uint8_t>(file.begin() + 41 * 192, file.end()));
    const Pcm direct = DecodeFileWithMpg123(InFolder("tail.mp3"));
    ASSERT_FALSE(direct.samples.empty());
    CommandResult result;
    const nlohmann::json play = TavikJson({"play", HostFixture("tone-48k-mono-64k.mp3"), "--start",
                                           "1.0", "--json", "--wav", "pcm.wav"},
                                          &result);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<int16_t> decoded = WavSamples(InFolder("pcm.wav"));
    EXPECT_EQ(decoded.size(), direct.samples.size());
    EXPECT_TRUE(decoded == direct.samples) << "the decoded PCM differs";
    // The fixture is mono, so PCM frames and samples are the same number and no channel factor is
    // needed.
    EXPECT_EQ(play.at("decoded").at("pcm_frames").get<size_t>(), direct.samples.size());
}

// The three starts are well past the end, exactly at it, and at the 32-bit limit. The stream has
// 86 frames of 24 ms, which makes 2.064 s, so a start equal to the duration already counts as past
// the end. Playing nothing is still a success: status 0, ended complete, and a warning on stderr.
TEST_F(PlayCommand, StartPastTheEndDeliversNothingAndSaysSo) {
    const std::string file = HostFixture("tone-48k-mono-64k.mp3");  // 2.064 s
    // 4294967.296 s is 2^32 ms, which the filter's milliseconds would take for 0.
    for (const auto& [start, shown] : {std::pair<const char*, const char*>{"3600", "1:00:00.000"},
                                       {"2.064", "0:02.064"},
                                       {"4294967.296", "1193:02:47.296"}}) {
        for (const bool ringTone : {false, true}) {
            SCOPED_TRACE(std::string(start) + (ringTone ? ", --ringtone" : ""));
            std::vector<std::string> args = {"play", file,     "--start",
                                             start,  "--json", "--no-decode"};
            if (ringTone) args.push_back("--ringtone");
            CommandResult result;
            const nlohmann::json play = TavikJson(args, &result);
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(play.at("ended"), "complete");
            EXPECT_EQ(play.at("bytes"), 0);
            EXPECT_EQ(play.at("samples"), 0);
            // The whole of stderr is compared, so a second message or a repeated warning fails as
            // well.
            EXPECT_EQ(result.err, "tavik: " + file + ": --start " + shown +
                                      " is at or past the estimated end of the stream "
                                      "(0:02.064), where the filter starts: nothing plays\n");
        }
    }
    // Just before the end is no warning.
    const CommandResult before = Tavik({"play", file, "--start", "2.063", "--no-decode"});
    EXPECT_EQ(before.status, 0);
    EXPECT_EQ(before.err, "");
}

// A stream whose duration the filter estimates from its first frames, at
// 44.1 kHz, and then goes on at 48 kHz: at that estimated end, and past it,
// the filter starts at its end and delivers nothing, whatever the renderer.
TEST_F(PlayCommand, StartAtTheEstimatedEndOfAStreamDeliversNothing) {
    // The audio of two files with different sample rates is joined into one stream. AudioBytes is
    // applied to both, so that only audio meets at the seam.
    std::vector<uint8_t> bytes = AudioBytes(ReadBytes(HostFixture("tone-44k-stereo-128k.mp3")));
    const std::vector<uint8_t> more = AudioBytes(ReadBytes(HostFixture("tone-48k-mono-64k.mp3")));
    bytes.insert(bytes.end(), more.begin(), more.end());
    WriteBytes(InFolder("changing.mp3"), bytes);
    const std::string file = InFolder("changing.mp3");
    const nlohmann::json info = TavikJson({"info", file, "--json"});
    // The duration is taken as the text of the JSON number and handed back unchanged as --start.
    // Formatting it here could round it to just before the end, where no warning is due.
    const std::string duration = info.at(0).at("duration_seconds").dump();
    for (const std::string& start : {duration, std::string("3600")}) {
        // The ways cover both settings of frames per sample without a decoder, and one run with
        // it. The expectations are the same for all three.
        for (const std::vector<std::string>& way : std::vector<std::vector<std::string>>{
                 {"--no-decode"}, {"--no-decode", "--ringtone"}, {"--wav", "/dev/null"}}) {
            SCOPED_TRACE(start + " " + way.front());
            std::vector<std::string> args = {"play", file, "--start", start, "--json"};
            args.insert(args.end(), way.begin(), way.end());
            CommandResult result;
            const nlohmann::json play = TavikJson(args, &result);
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(play.at("samples"), 0);
            EXPECT_NE(result.err.find("is at or past the estimated end of the stream"),
                      std::string::npos)
                << result.err;
        }
    }
}

// A WAV header normally takes its format from the decoder. Here the decoder reports nothing, and
// the header still has to name the channels and sample rate of the stream.
TEST_F(PlayCommand, AWavWithoutDecodedAudioHasTheStreamsFormat) {
    // Started past its end, the 48 kHz mono stream decodes to nothing.
    CommandResult result;
    const nlohmann::json play = TavikJson({"play", HostFixture("tone-48k-mono-64k.mp3"), "--start",
                                           "3600", "--json", "--wav", "pcm.wav"},
                                          &result);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(play.at("decoded").at("pcm_frames"), 0);
    const std::vector<uint8_t> wav = ReadBytes(InFolder("pcm.wav"));
    // Exactly 44 bytes means a header and no data. It must be asserted before the fields are read,
    // as the lambda below does not check its offsets.
    ASSERT_EQ(wav.size(), 44u);
    // Reads a little-endian number by starting at its last byte: 80 BB 00 00 gives 0, 0, 0xBB and
    // then 0xBB80, which is 48000. The size may be at most 4 bytes, the width of value.
    const auto little = [&](size_t at, int size) {
        uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = (value << 8) | wav[at + static_cast<size_t>(i)];
        return value;
    };
    EXPECT_EQ(little(22, 2), 1u);      // channels
    EXPECT_EQ(little(24, 4), 48000u);  // sample rate
    EXPECT_EQ(little(40, 4), 0u);      // data bytes
}

TEST_F(PlayCommand, JsonHasEveryKeyOfItsShape) {
    CommandResult result;
    const nlohmann::json play = TavikJson(
        {"play", HostFixture("tone-44k-stereo-128k.mp3"), "--json", "--wav", "/dev/null"}, &result);
    ASSERT_EQ(result.status, 0) << result.err;
    // The comparison is exact, so a key added to the output must be added here too. nlohmann::json
    // keeps the keys of an object sorted, so the list is alphabetical and says nothing of the
    // order in which the command fills them in.
    EXPECT_EQ(KeysOf(play),
              (std::vector<std::string>{"audio", "bytes", "bytes_per_second", "decoded", "ended",
                                        "error", "file", "frames", "frames_per_sample", "hresult",
                                        "samples", "seconds", "start", "start_seconds",
                                        "stream_hresult", "suspends"}));
    // Written to a file, it plays silently.
    EXPECT_TRUE(play.at("audio").is_null());
    EXPECT_EQ(play.at("hresult"), "0x00000000");
    EXPECT_GT(play.at("seconds").get<double>(), 0);
    EXPECT_GT(play.at("bytes_per_second").get<double>(), 0);
    EXPECT_EQ(play.at("decoded").at("sample_rate"), 44100);
    // Not a terminal: no progress bar.
    EXPECT_EQ(result.err, "");
}

TEST_F(PlayCommand, SummaryInTextNamesHowTheStreamEnded) {
    const CommandResult result =
        Tavik({"play", HostFixture("tone-48k-mono-64k.mp3"), "--wav", "/dev/null"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), HostFixture("tone-48k-mono-64k.mp3") + ": complete");
    EXPECT_NE(result.out.find("  decoded        "), std::string::npos) << result.out;
    // The newline after the word channel makes this a test of the singular: "1 channels" would not
    // match.
    EXPECT_NE(result.out.find(" Hz, 1 channel\n"), std::string::npos) << result.out;
}

// Plays the file twice with the same options, once for JSON and once for text, and builds the
// expected text lines from the JSON. Only figures that are the same in both runs can be compared
// in this way; the time and the bytes per second are checked for their form alone.
TEST_F(PlayCommand, SummaryInTextShowsTheCountsItsJsonHolds) {
    const std::string file = HostFixture("tone-44k-stereo-128k-tagged.mp3");
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--wav", "/dev/null"},
          {"--no-decode"},
          {"--ringtone", "--start", "1.5", "--wav", "/dev/null"}}) {
        std::vector<std::string> args = {"play", file};
        args.insert(args.end(), extra.begin(), extra.end());
        // The first two arguments are the command and the file, so this is the first of the extra
        // options.
        SCOPED_TRACE(args[2]);
        std::vector<std::string> jsonArgs = args;
        jsonArgs.push_back("--json");
        const nlohmann::json json = TavikJson(jsonArgs);
        const CommandResult text = Tavik(args);
        ASSERT_EQ(text.status, 0) << text.err;
        // The newlines on both sides make this match a whole line, so a longer number or an extra
        // unit after it fails. The first line of the output has no newline before it and cannot be
        // matched.
        auto shows = [&](const std::string& line) {
            EXPECT_NE(text.out.find("\n" + line + "\n"), std::string::npos) << line << "\n"
                                                                            << text.out;
        };
        auto number = [&](const nlohmann::json& value) {
            return std::to_string(value.get<int64_t>());
        };
        // The equality of doubles is meant: 15000000 / 1e7 has to give the very value parsed from
        // start_seconds, 1.5.
        EXPECT_EQ(json.at("start_seconds").get<double>(), json.at("start").get<int64_t>() / 1e7);
        const double startSeconds = json.at("start_seconds").get<double>();
        char start[32];
        // Six characters with three decimals pad the seconds to two digits: 1.5 s becomes
        // 0:01.500. The format has no hours, so a start added to this test must stay below one
        // hour.
        std::snprintf(start, sizeof start, "%d:%06.3f", static_cast<int>(startSeconds) / 60,
                      std::fmod(startSeconds, 60.0));
        shows("  start          " + std::string(start));
        shows("  samples        " + number(json.at("samples")));
        EXPECT_TRUE(std::regex_search(
            text.out,
            std::regex("\n  time           [0-9]+:[0-9]{2}\\.[0-9]{3}, [0-9]+ bytes/s\n")))
            << text.out;
        shows("  bytes          " + number(json.at("bytes")));
        const nlohmann::json& perSample = json.at("frames_per_sample");
        const std::string least = number(perSample.at("min"));
        const std::string most = number(perSample.at("max"));
        // A single number is shown when the least and the most agree, as with --ringtone: "1 per
        // sample". Otherwise the line gives the range, such as "1 to 5 per sample".
        shows("  frames         " + number(json.at("frames")) + ", " +
              (least == most ? least : least + " to " + most) + " per sample");
        const nlohmann::json& decoded = json.at("decoded");
        if (decoded.is_null()) {
            EXPECT_EQ(text.out.find("decoded"), std::string::npos) << text.out;
        } else {
            // The plural is fixed here because the file is stereo; a mono file would need the form
            // "1 channel".
            shows("  decoded        " + number(decoded.at("pcm_frames")) + " PCM frames, " +
                  number(decoded.at("sample_rate")) + " Hz, " + number(decoded.at("channels")) +
                  " channels");
        }
    }
}

// Figures that would say nothing are left out of the text and null in JSON:
// frames per sample without samples, a format without decoded audio.
TEST_F(PlayCommand, SummaryLeavesOutFiguresThatSayNothing) {
    const std::string file = HostFixture("tone-48k-mono-64k.mp3");  // 2.064 s, 86 frames
    // The 86 frames fill 17 samples of five and leave one over, hence "1 to 5 per sample". The
    // 97920 PCM frames are 85 times 1152, the length of one MP3 frame at this rate. With a start
    // past the end, the frames line loses its range and the decoded line its format.
    const struct {
        std::vector<std::string> extra;
        std::string frames;   // the text's line
        std::string decoded;  // the text's line; empty: none
        bool perSample;       // JSON has frames per sample
        bool format;          // JSON has the decoded format
    } cases[] = {
        {{"--ringtone", "--no-decode"}, "  frames         86, 1 per sample", "", true, false},
        {{"--wav", "/dev/null"},
         "  frames         86, 1 to 5 per sample",
         "  decoded        97920 PCM frames, 48000 Hz, 1 channel",
         true,
         true},
        {{"--start", "3600", "--wav", "/dev/null"},
         "  frames         0",
         "  decoded        0 PCM frames",
         false,
         false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"play", file};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(args[2]);
        const CommandResult text = Tavik(args);
        ASSERT_EQ(text.status, 0) << text.err;
        const std::vector<std::string> lines = Lines(text.out);
        // Gives the first line that begins with the text, or an empty string if there is none. An
        // empty expected value in the table therefore checks that the line is absent.
        auto shown = [&](const std::string& start) {
            for (const std::string& line : lines)
                if (line.rfind(start, 0) == 0) return line;
            return std::string();
        };
        EXPECT_EQ(shown("  frames "), c.frames);
        EXPECT_EQ(shown("  decoded "), c.decoded);
        args.push_back("--json");
        const nlohmann::json json = TavikJson(args);
        EXPECT_EQ(json.at("frames_per_sample").is_object(), c.perSample) << json.dump();
        // Without a decoder the decoded value is null, and asking it for a key would throw. The
        // run that decodes nothing still has the object, with its format set to null.
        if (!c.decoded.empty()) {
            const nlohmann::json& decoded = json.at("decoded");
            EXPECT_EQ(decoded.at("sample_rate").is_number(), c.format) << json.dump();
            EXPECT_EQ(decoded.at("channels").is_number(), c.format) << json.dump();
        }
    }
}

TEST_F(PlayCommand, ShowsProgressOnlyOnATerminalAndNeverWithJson) {
    // Position / duration, thirty marks and the samples, drawn over the line's start.
    const std::regex bar(
        "\r\x1b\\[K\\d+:\\d\\d\\.\\d / \\d+:\\d\\d\\.\\d \\[[#-]{30}\\] \\d+ samples");
    const struct {
        const char* what;
        std::vector<std::string> extra;
        ErrorStream stderrTo;
        bool shown;
    } cases[] = {
        {"terminal", {}, ErrorStream::Terminal, true},
        {"terminal, --json", {"--json"}, ErrorStream::Terminal, false},
        {"file", {}, ErrorStream::File, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"play", HostFixture("tone-48k-mono-64k.mp3"),
                                         "--no-decode"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CommandResult result = Tavik(args, c.stderrTo);
        EXPECT_EQ(result.status, 0) << result.err;
        // The bar needs both conditions: a terminal on stderr and no --json. The cases change one
        // at a time, so a failure shows which of them was ignored.
        EXPECT_EQ(std::regex_search(result.err, bar), c.shown) << result.err;
        if (c.shown) {
            // Erased at the end, so that nothing of it stays above the prompt.
            const std::string erase = "\r\x1b[K";
            // The erase code is 4 bytes long. Taking the smaller of the two lengths keeps the
            // position from wrapping below zero when stderr holds less than that; the comparison
            // then fails normally instead of substr throwing.
            EXPECT_EQ(
                result.err.substr(result.err.size() - std::min(result.err.size(), erase.size())),
                erase);
        } else {
            EXPECT_EQ(result.err, "");
        }
    }
}

// The quiet run comes first to show that stderr is empty without --log, so that the lines of the
// second run can be put down to that option.
TEST_F(PlayCommand, LogShowsTheFiltersDiagnosticLines) {
    const CommandResult quiet =
        Tavik({"play", HostFixture("tone-48k-mono-64k.mp3"), "--no-decode"});
    EXPECT_EQ(quiet.err, "");
    const CommandResult logged =
        Tavik({"play", HostFixture("tone-48k-mono-64k.mp3"), "--no-decode", "--log"});
    ASSERT_EQ(logged.status, 0) << logged.err;
    const std::vector<std::string> lines = Lines(logged.err);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.front(), '(') << line;
        EXPECT_NE(line.find(") "), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace tavik::test

namespace tavik::test {
namespace {

// The user's own LoadByRingTone setting, as the registry file holds it.
std::optional<DWORD> RingToneValue() {
    // A missing key and a missing value both give nullopt, so the caller cannot tell them apart. A
    // stored 0 is a value of its own and differs from both.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"), 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD value = 0;
    // On input this is the room in value, and the call overwrites it with the size it found.
    DWORD bytes = sizeof value;
    const LSTATUS status = RegQueryValueExW(key, W("LoadByRingTone"), nullptr, nullptr,
                                            reinterpret_cast<BYTE*>(&value), &bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::optional<DWORD>(value) : std::nullopt;
}

TEST_F(PlayCommand, RingtoneLastsOneRunAndLeavesTheUsersSettingAsItWas) {
    // Points this process at the registry file of the test's command, so that the calls below read
    // and write the setting that the spawned program sees.
    pal::registry::UseFile(m_registry);
    const std::string file = HostFixture("tone-48k-mono-64k.mp3");
    // The order matters: the second pass writes the value and nothing removes it, so the absent
    // case has to run first.
    for (const std::optional<DWORD> setting : {std::optional<DWORD>(), std::optional<DWORD>(0)}) {
        SCOPED_TRACE(setting ? "set to 0" : "absent");
        if (setting) {
            HKEY key = nullptr;
            ASSERT_EQ(
                RegCreateKeyExW(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                ERROR_SUCCESS);
            ASSERT_EQ(RegSetValueExW(key, W("LoadByRingTone"), 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&*setting), sizeof(DWORD)),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }
        const nlohmann::json ringtone =
            TavikJson({"play", file, "--ringtone", "--no-decode", "--json"});
        EXPECT_EQ(ringtone.at("frames_per_sample").at("max"), 1);
        // Comparing the optionals covers both passes: the value must still be missing in the first
        // and still be 0 in the second.
        EXPECT_EQ(RingToneValue(), setting);
        // A run without the option must be back at five frames per sample, which shows that the
        // option did not outlast its own run.
        const nlohmann::json normal = TavikJson({"play", file, "--no-decode", "--json"});
        EXPECT_EQ(normal.at("frames_per_sample").at("max"), 5);
    }
    pal::registry::UseMemory();
}

std::string FileText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

// While a --ringtone run reads through hundreds of MB of zeros in its Load,
// the registry file holds no trace of the setting and a plain run gets five
// frames per sample; a run killed there leaves nothing behind.
TEST_F(PlayCommand, RingtoneNeverReachesTheRegistryFile) {
    Register();
    // Taken after registration and before the first run, this is the text the file must still have
    // during the load and after the kill.
    const std::string registered = FileText(m_registry);
    const std::string tone = HostFixture("tone-48k-mono-64k.mp3");
    const std::string slow = InFolder("slow.mp3");
    {
        const std::vector<uint8_t> audio = ReadBytes(tone);
        // The stream lives in a block of its own, so it is flushed and closed before the command
        // opens the file.
        std::ofstream out(slow, std::ios::binary);
        // 768 << 20 is 805306368 and still fits in an int; from 2048 on, the shift would not.
        out.seekp(768 << 20);  // a hole: no disk is used for the zeros
        out.write(reinterpret_cast<const char*>(audio.data()),
                  static_cast<std::streamsize>(audio.size()));
        ASSERT_TRUE(out.good());
    }
    // Started without waiting for its end, so that the checks below run alongside it. The --log
    // option is needed because the wait below looks for one of its lines on stderr.
    RunningProgram ringtone(TAVIK_COMMAND, {"play", slow, "--ringtone", "--no-decode", "--log"},
                            m_folder.string(), Environment());
    ASSERT_TRUE(ringtone.WaitForLineEnding(") -fopen()", 120)) << ringtone.Err();
    EXPECT_EQ(FileText(m_registry), registered) << "during the load";
    const nlohmann::json meanwhile = TavikJson({"play", tone, "--no-decode", "--json"});
    EXPECT_EQ(meanwhile.at("frames_per_sample").at("max"), 5);
    // SIGKILL cannot be caught, so the program gets no chance to tidy up. Kill also waits for the
    // process to be gone, so the file read next cannot be changed by it any more.
    ringtone.Kill(SIGKILL);

    EXPECT_EQ(FileText(m_registry), registered) << "after the kill";
    const nlohmann::json later = TavikJson({"play", tone, "--no-decode", "--json"});
    EXPECT_EQ(later.at("frames_per_sample").at("max"), 5);
}

}  // namespace
}  // namespace tavik::test
