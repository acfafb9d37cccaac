// `tavik info --json` against what ffprobe and the eyeD3 tagger read from
// the same files.
#include <cmath>
#include <regex>

#include "command_fixture.h"
#include "reference_tools.h"

namespace tavik::test {
namespace {

// One file to compare. The corpus flag decides where the name is looked up and whether a missing
// corpus skips the case.
struct InfoCase {
    const char* name;
    bool corpus;
    bool compareArtist;  // the fixtures' artists are plain TPE1 frames
};

std::string PathFor(const InfoCase& c) {
    return c.corpus ? CorpusFile(c.name) : HostFixture(c.name);
}

// A missing key, a null and a value that is not a string all become nullopt, so a tag the filter
// reports as null equals one a tool leaves out. An empty string stays different from an absent
// one.
std::optional<std::string> TextOf(const nlohmann::json& object, const char* key) {
    if (!object.contains(key) || !object.at(key).is_string()) return std::nullopt;
    return object.at(key).get<std::string>();
}

// Test output names a case by its file.
void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.name;
}

class InfoAgainstTools : public CommandTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(InfoAgainstTools, AgreesWithFfprobeAndTheTagger) {
    const InfoCase& c = GetParam();
    if (c.corpus && !CorpusPresent()) GTEST_SKIP() << "the shared corpus is absent";
    const std::string path = PathFor(c);
    const auto probe = Ffprobe(path);
    const auto tagger = EyeD3(path);
    // Both tools are needed, since ffprobe supplies the stream figures and eyeD3 the title and
    // artist.
    if (!probe || !tagger) GTEST_SKIP() << "ffprobe or eyeD3 cannot be run";
    const nlohmann::json& stream = probe->at("streams").at(0);
    // A file without tags may have no "tags" object; the empty default makes its lookups come out
    // as absent instead of throwing.
    const nlohmann::json tags = probe->at("format").value("tags", nlohmann::json::object());

    Register();
    CommandResult result;
    const nlohmann::json info = TavikJson({"info", "--json", path}, &result);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(info.is_array());
    ASSERT_EQ(info.size(), 1u);
    const nlohmann::json& file = info.at(0);
    EXPECT_EQ(file.at("file"), path);
    EXPECT_EQ(file.at("hresult"), "0x00000000");
    EXPECT_TRUE(file.at("error").is_null());

    // Durations count 100-ns units, so 25000000 is 2.5 seconds.
    const double seconds = file.at("duration").get<double>() / 1.0e7;
    // ffprobe writes this number as a string. The margin below grows with it: a 10-second file may
    // differ by 0.2 + 0.08 = 0.28 seconds.
    const double probed = std::stod(probe->at("format").at("duration").get<std::string>());
    // ffprobe leaves out the encoder's delay and padding; the filter counts whole frames.
    EXPECT_NEAR(seconds, probed, 0.02 * probed + 0.08);
    EXPECT_EQ(file.at("stop"), file.at("duration"));
    const int64_t capabilities = file.at("capabilities");
    // Comparing with the mask demands both bits, where a test for nonzero would accept one of
    // them. Further capability bits are allowed.
    EXPECT_EQ(capabilities & 0x21, 0x21) << "seeks absolutely and knows its duration";

    const nlohmann::json& type = file.at("media_type");
    EXPECT_EQ(type.at("majortype"), "{73647561-0000-0010-8000-00AA00389B71}");
    // The first group of the subtype is the same 0x55 that wFormatTag must hold below.
    EXPECT_EQ(type.at("subtype"), "{00000055-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(type.at("formattype"), "{05589F81-C356-11CE-BF01-00AA0055595A}");
    EXPECT_EQ(type.at("fixed_size_samples"), true);
    EXPECT_EQ(type.at("temporal_compression"), false);
    const nlohmann::json& format = type.at("format");
    EXPECT_EQ(format.at("wFormatTag"), 0x55);
    // ffprobe gives the sample rate as a string but the channel count as a number, so only the
    // rate is converted.
    EXPECT_EQ(format.at("nSamplesPerSec"), std::stoi(stream.at("sample_rate").get<std::string>()));
    EXPECT_EQ(format.at("nChannels"), stream.at("channels"));
    // Counts the bytes that follow the basic wave format: fdwFlags takes 4, and wID, nBlockSize,
    // nFramesPerBlock and nCodecDelay take 2 each, which makes 12.
    EXPECT_EQ(format.at("cbSize"), 12);
    EXPECT_EQ(format.at("wID"), 1);
    const nlohmann::json& allocator = file.at("allocator");
    EXPECT_GE(allocator.at("buffers").get<int64_t>(), 1);
    // One buffer has to hold at least one whole sample.
    EXPECT_GE(allocator.at("buffer_size").get<int64_t>(), type.at("sample_size").get<int64_t>());

    const nlohmann::json& filterTags = file.at("tags");
    EXPECT_EQ(TextOf(filterTags, "title"), TextOf(*tagger, "title"));
    // The flag guards more than the artist: for corpus files the title is the one tag compared.
    if (c.compareArtist) {
        EXPECT_EQ(TextOf(filterTags, "author"), TextOf(*tagger, "artist"));
        EXPECT_EQ(TextOf(filterTags, "description"), TextOf(tags, "TIT3"));
        EXPECT_EQ(TextOf(filterTags, "copyright"), TextOf(tags, "copyright"));
        EXPECT_TRUE(filterTags.at("base_url").is_null());
    }
}

// The file name also becomes the test's name through TestNameOf. GoogleTest requires these names
// to be unique, so a file should be listed once.
INSTANTIATE_TEST_SUITE_P(Files, InfoAgainstTools,
                         ::testing::Values(InfoCase{"tone-44k-stereo-128k.mp3", false, true},
                                           InfoCase{"tone-44k-stereo-128k-tagged.mp3", false, true},
                                           InfoCase{"tone-48k-mono-64k.mp3", false, true},
                                           InfoCase{"tone-44k-stereo-vbr.mp3", false, true},
                                           InfoCase{"tone-22k-mono-32k.mp3", false, true},
                                           InfoCase{"mp3agic-v1andv23tags.mp3", true, false},
                                           InfoCase{"taglib-itunes10.mp3", true, false},
                                           InfoCase{"musicmetadata-id3v2-xheader.mp3", true, false},
                                           InfoCase{"tinytag-vbr_xing_header.mp3", true, false},
                                           InfoCase{"mutagen-silence-44-s-mpeg2.mp3", true, false},
                                           InfoCase{"tinytag-vbr8.mp3", true, false}),
                         [](const auto& info) { return TestNameOf(info.param.name); });

// One MP3 and one text file go through the same run, so the shape is checked for a loaded entry
// and a failed one.
TEST_F(CommandTest, InfoJsonHasEveryKeyOfItsShapeWithItsType) {
    Register();
    // Passed below by its bare name, which the command finds because it runs in the test's folder.
    WriteBytes(InFolder("notes.txt"), {'n', 'o', 't', 'e', 's', '\n'});
    CommandResult result;
    const nlohmann::json info = TavikJson(
        {"info", "--json", HostFixture("tone-44k-stereo-128k-tagged.mp3"), "notes.txt"}, &result);
    // One failing file changes the exit status but not the output: both entries are there, in the
    // order of the arguments.
    EXPECT_EQ(result.status, 3);
    ASSERT_TRUE(info.is_array());
    ASSERT_EQ(info.size(), 2u);
    const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    const std::regex hresult("0x[0-9A-F]{8}");
    // KeysOf returns sorted keys and the comparison is exact, so a key added to the output must be
    // added here too, in its sorted place.
    const std::vector<std::string> fileKeys = {
        "allocator", "capabilities", "duration", "duration_seconds", "error", "file",
        "hresult",   "media_type",   "stop",     "stop_seconds",     "tags"};
    const std::vector<std::string> tagKeys = {"author", "base_url", "copyright", "description",
                                              "title"};
    // The failed entry must have the same keys as the loaded one; what it lacks is null, not left
    // out.
    for (const nlohmann::json& file : info) {
        SCOPED_TRACE(file.at("file").get<std::string>());
        EXPECT_EQ(KeysOf(file), fileKeys);
        EXPECT_TRUE(std::regex_match(file.at("hresult").get<std::string>(), hresult));
        EXPECT_EQ(KeysOf(file.at("tags")), tagKeys);
        for (const auto& tag : file.at("tags")) EXPECT_TRUE(tag.is_string() || tag.is_null());
    }

    const nlohmann::json& loaded = info.at(0);
    for (const char* key : {"duration", "stop", "capabilities"}) {
        EXPECT_TRUE(loaded.at(key).is_number_integer()) << key;
    }
    // The same times in seconds, for people and scripts.
    for (const char* key : {"duration", "stop"}) {
        // The parser yields a float only for a number written with a fraction or an exponent, so a
        // whole second has to be printed as 3.0, not 3.
        const nlohmann::json& seconds = loaded.at(std::string(key) + "_seconds");
        ASSERT_TRUE(seconds.is_number_float()) << key;
        // Exact equality is meant: the printed seconds must have enough digits to read back as the
        // same double. A duration of 26122449 units printed as 2.612 would fail.
        EXPECT_EQ(seconds.get<double>(), loaded.at(key).get<int64_t>() / 1.0e7) << key;
    }
    const nlohmann::json& type = loaded.at("media_type");
    EXPECT_EQ(KeysOf(type),
              (std::vector<std::string>{"fixed_size_samples", "format", "formattype", "majortype",
                                        "sample_size", "subtype", "temporal_compression"}));
    for (const char* key : {"majortype", "subtype", "formattype"}) {
        EXPECT_TRUE(std::regex_match(type.at(key).get<std::string>(), guid)) << key;
    }
    EXPECT_TRUE(type.at("sample_size").is_number_integer());
    EXPECT_TRUE(type.at("fixed_size_samples").is_boolean());
    EXPECT_TRUE(type.at("temporal_compression").is_boolean());
    const std::vector<std::string> formatKeys = {
        "cbSize",         "fdwFlags",       "nAvgBytesPerSec", "nBlockAlign",
        "nBlockSize",     "nChannels",      "nCodecDelay",     "nFramesPerBlock",
        "nSamplesPerSec", "wBitsPerSample", "wFormatTag",      "wID"};
    EXPECT_EQ(KeysOf(type.at("format")), formatKeys);
    for (const auto& field : type.at("format")) EXPECT_TRUE(field.is_number_integer());
    EXPECT_EQ(KeysOf(loaded.at("allocator")), (std::vector<std::string>{"buffer_size", "buffers"}));
    for (const auto& field : loaded.at("allocator")) EXPECT_TRUE(field.is_number_integer());
    EXPECT_TRUE(loaded.at("tags").at("title").is_string());

    const nlohmann::json& failed = info.at(1);
    EXPECT_TRUE(failed.at("error").is_string());
    for (const char* key : {"duration", "duration_seconds", "stop", "stop_seconds", "capabilities",
                            "media_type", "allocator"}) {
        // Null keeps "not known" apart from a real zero.
        EXPECT_TRUE(failed.at(key).is_null()) << key;
    }
}

TEST_F(CommandTest, InfoShowsAbsentTagsAsAbsentInText) {
    Register();
    const CommandResult result = Tavik({"info", HostFixture("tone-44k-stereo-128k.mp3")});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), HostFixture("tone-44k-stereo-128k.mp3"));
    // The exact spaces pin the layout of this line and the next: an indent of two, then the label
    // padded to 15 characters.
    EXPECT_NE(result.out.find("  title          (absent)\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("  load result    0x00000000\n"), std::string::npos) << result.out;
}

// Takes the JSON output as the reference and looks for each of its values in the text output of a
// second run on the same file.
TEST_F(CommandTest, InfoTextShowsWhatItsJsonHolds) {
    Register();
    for (const char* name : {"tone-44k-stereo-128k-tagged.mp3", "tone-22k-mono-32k.mp3"}) {
        SCOPED_TRACE(name);
        const std::string path = HostFixture(name);
        const nlohmann::json json = TavikJson({"info", "--json", path}).at(0);
        const CommandResult text = Tavik({"info", path});
        ASSERT_EQ(text.status, 0) << text.err;
        const std::string& out = text.out;
        // Searches for a regular expression, so callers write " +" for column padding and escape
        // literal parentheses. A miss is not fatal, and the other values are still checked.
        auto shows = [&](const std::string& pattern) {
            EXPECT_TRUE(std::regex_search(out, std::regex(pattern))) << pattern << "\n" << out;
        };
        // m:ss.mmm, then the 100-ns figure.
        for (const char* key : {"duration", "stop"}) {
            const int64_t units = json.at(key).get<int64_t>();
            char clock[32];
            // For 754325000 units this gives 1 minute, 75 % 60 = 15 seconds and, with the
            // half-millisecond added before dividing, 75433 % 1000 = 433: "1:15.433".
            std::snprintf(clock, sizeof clock, "%lld:%02lld.%03lld",
                          static_cast<long long>(units / 600000000),
                          static_cast<long long>(units / 10000000 % 60),
                          static_cast<long long>((units + 5000) / 10000 % 1000));
            shows(std::string(key) + " +" + clock + " \\(" + std::to_string(units) + "\\)");
        }
        const nlohmann::json& type = json.at("media_type");
        for (const char* key : {"majortype", "subtype", "formattype"}) {
            EXPECT_NE(out.find(type.at(key).get<std::string>()), std::string::npos) << key;
        }
        shows("sample size +" + std::to_string(type.at("sample_size").get<int64_t>()) + " bytes");
        for (const auto& [field, value] : type.at("format").items()) {
            // Flags and tags in hexadecimal, counts in decimal.
            char hex[16];
            // The text may show a field in either base, with leading zeros in hexadecimal. A
            // wFormatTag of 85 gives the pattern "wFormatTag (85|0x0*55)", and the ending required
            // after it keeps 12 from matching the start of 128.
            std::snprintf(hex, sizeof hex, "%X", value.get<unsigned>());
            shows(field + " (" + std::to_string(value.get<int64_t>()) + "|0x0*" + hex +
                  ")(,|$|\n)");
        }
        const nlohmann::json& allocator = json.at("allocator");
        // The optional "s" lets a single buffer be written in the singular.
        shows("allocator +" + std::to_string(allocator.at("buffers").get<int64_t>()) +
              " buffers? of " + std::to_string(allocator.at("buffer_size").get<int64_t>()) +
              " bytes");
        for (const auto& [tag, value] : json.at("tags").items()) {
            const std::string label = tag == "base_url" ? "base URL" : tag;
            // dump() puts the string in quotes and escapes it as JSON does, and the text output
            // must show it the same way. A tag whose text is "(absent)" therefore still differs
            // from a missing one.
            const std::string shown = value.is_null() ? "(absent)" : value.dump();
            std::optional<std::string> line;
            for (const std::string& candidate : Lines(out)) {
                // rfind at position 0 tests for a prefix. The space after the label stops it from
                // matching a longer label that begins the same way.
                if (candidate.rfind("  " + label + " ", 0) == 0) line = candidate;
            }
            ASSERT_TRUE(line) << tag;
            // Starts just past the indent and the label and skips the padding: for "title" the
            // search begins at index 7 and finds the value at 17. The rest of the line must then
            // equal the value, so trailing text fails too.
            EXPECT_EQ(line->substr(line->find_first_not_of(' ', label.size() + 2)), shown) << tag;
        }
    }
}

}  // namespace
}  // namespace tavik::test
