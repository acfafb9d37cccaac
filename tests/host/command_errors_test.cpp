// Every way `tavik` refuses: its line on stderr, its exit status, and no
// output file left behind.
#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>
#include <widetext.h>

#include "command_fixture.h"
#include "pal/registry_store.h"

namespace tavik::test {
namespace {

// Gives each test a registered module and one file that is not audio, notes.txt. Tests that list
// the folder therefore expect notes.txt among the names. Tests about registration itself derive
// from CommandTest directly, because here it is already done.
class CommandErrors : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here
        // before anything runs the command.
        if (IsSkipped()) return;
        // The tests compare the whole of stderr; without this, the first run would add its
        // "registered the filter module" line.
        Register();
        // Eight letters and a newline: the "9 bytes" in the expected messages counts these, so
        // changing the text means changing them too.
        WriteBytes(InFolder("notes.txt"), {'s', 'h', 'o', 'p', 'p', 'i', 'n', 'g', '\n'});
    }
};

// The filter's refusal of a file that opened, with what its bytes show it
// to be, and of one that did not open.
const std::string kNotMpegAudio = "not a valid MPEG audio stream: ";
const char kRefused[] = " (0x80040265)";
// A char array, unlike kNotMpegAudio, so the cases wrap it in std::string before adding a literal:
// two arrays cannot be joined with +.
const char kCannotOpen[] = "cannot open the file: ";

// `count` frames of one header, each `size` bytes, zero after the header.
std::vector<uint8_t> Frames(std::vector<uint8_t> header, size_t size, int count) {
    // Pads the header with zeros to the frame size: 4 bytes and 417 give 413 zeros. A size below
    // the header's length would cut the header instead.
    header.resize(size, 0);
    std::vector<uint8_t> frames;
    for (int i = 0; i < count; ++i) frames.insert(frames.end(), header.begin(), header.end());
    return frames;
}

// A RIFF/WAVE file of a second of silent 8-bit PCM.
std::vector<uint8_t> WaveFile() {
    // Fields are little-endian: 0x40, 0x1F is 0x1F40 = 8000. It stands here as the sample rate, as
    // the byte rate (one channel of one byte) and as the size of the data chunk, which makes one
    // second.
    std::vector<uint8_t> file = {'R', 'I', 'F',  'F',  0x4C, 0x1F, 0,    0,    'W',  'A', 'V',
                                 'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,   0,
                                 1,   0,   0x40, 0x1F, 0,    0,    0x40, 0x1F, 0,    0,   1,
                                 0,   8,   0,    'd',  'a',  't',  'a',  0x40, 0x1F, 0,   0};
    // Unsigned 8-bit PCM has its middle at 0x80, so that is silence, not 0. The count must match
    // the data chunk's size above.
    file.resize(file.size() + 8000, 0x80);
    return file;
}

// An ID3v2.3 tag of `size` bytes after its header, all padding.
std::vector<uint8_t> Id3v2Tag(uint8_t size) {
    // The size field leaves out these 10 header bytes, so a size of 100 makes a 110-byte file.
    // Each size byte of ID3v2 carries 7 bits, so `size` must stay below 128 to fit in the last one
    // alone.
    std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, size};
    tag.resize(tag.size() + size, 0);
    return tag;
}

// Builds one file for each way of failing to load, then runs both `info` and `play` on it and
// expects the same line from the two.
TEST_F(CommandErrors, FilesThatCannotBeLoadedAreNamedWithTheReason) {
    WriteBytes(InFolder("empty.mp3"), {});
    // The extension is that of a song, so only looking at what the name refers to can tell that it
    // is a directory.
    std::filesystem::create_directory(InFolder("album.mp3"));
    // A pipe without a writer: finding the reason must not wait for one.
    ASSERT_EQ(mkfifo(InFolder("pipe.mp3").c_str(), 0644), 0);
    // 2 GiB of nothing, which takes no room on the disk.
    std::filesystem::copy_file(HostFixture("tone-48k-mono-64k.mp3"), InFolder("huge.mp3"));
    // The copy starts with real MPEG audio, so its size alone can be the reason for refusal. 2^31
    // is one more than a signed 32-bit offset can hold; the uint64_t keeps the shift from
    // overflowing an int.
    std::filesystem::resize_file(InFolder("huge.mp3"), uint64_t{1} << 31);
    // MPEG-1 Layer II at 128 kbit/s and 44.1 kHz, and free-format Layer III.
    WriteBytes(InFolder("layer2.mp2"), Frames({0xFF, 0xFD, 0x80, 0xC0}, 417, 20));
    // The header's third byte starts with the bitrate index. Above, 0x80 has index 8, and 144 ×
    // 128000 / 44100 gives frames of 417 bytes. Here index 0 means free format, so the length of
    // 400 shows only in the distance between headers.
    WriteBytes(InFolder("free.mp3"), Frames({0xFF, 0xFB, 0x00, 0xC0}, 400, 20));
    WriteBytes(InFolder("pcm.wav"), WaveFile());
    // The file ends where its tag does, which leaves no byte to search for audio.
    WriteBytes(InFolder("tag-only.mp3"), Id3v2Tag(100));
    std::vector<uint8_t> tagThenText = Id3v2Tag(20);
    // 70 KiB is more than the 64 KiB that the message names, so the text outlasts the search even
    // when counted from the end of the tag. 'x' is 0x78, so no frame sync, which starts with 0xFF,
    // can turn up by chance.
    tagThenText.resize(tagThenText.size() + 70 * 1024, 'x');
    WriteBytes(InFolder("tag-then-text.mp3"), tagThenText);
    // The same text without a tag: the message then counts its 64 KiB from the start of the file.
    WriteBytes(InFolder("text.mp3"), std::vector<uint8_t>(70 * 1024, 'x'));
    const struct {
        std::string file;
        std::string reason;
    } cases[] = {
        {"notes.txt", kNotMpegAudio + "no MPEG audio in its 9 bytes" + kRefused},
        {"text.mp3", kNotMpegAudio + "no MPEG audio in its first 64 KiB" + kRefused},
        {"tag-only.mp3", kNotMpegAudio + "no MPEG audio after its ID3v2 tag" + kRefused},
        {"tag-then-text.mp3",
         kNotMpegAudio + "no MPEG audio in the first 64 KiB after its ID3v2 tag" + kRefused},
        {"empty.mp3", kNotMpegAudio + "the file is empty" + kRefused},
        {"layer2.mp2",
         kNotMpegAudio + "it is MPEG-1 Layer II audio, which the filter does not take" + kRefused},
        {"free.mp3",
         kNotMpegAudio +
             "it is a free-format MPEG-1 Layer III stream (its frame headers give no bitrate)" +
             kRefused},
        {"pcm.wav", kNotMpegAudio + "it is a RIFF/WAVE container" + kRefused},
        {"missing.mp3", std::string(kCannotOpen) + "No such file or directory (0xC00D11D2)"},
        {"notes.txt/song.mp3", std::string(kCannotOpen) + "Not a directory (0xC00D11D2)"},
        {"album.mp3", std::string(kCannotOpen) + "Is a directory (0xC00D11D2)"},
        {"/dev/null",
         std::string(kCannotOpen) + "not a regular file (a character device) (0xC00D11D2)"},
        {"pipe.mp3", std::string(kCannotOpen) + "not a regular file (a named pipe) (0xC00D11D2)"},
        {"huge.mp3", std::string(kCannotOpen) +
                         "larger than the 2 GiB the file library can address (0xC00D11D2)"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"info", "play"}) {
            SCOPED_TRACE(std::string(command) + " " + c.file);
            // Opening a named pipe for reading can block until a writer comes, so a regression in
            // the pipe case would otherwise hang the whole test program.
            const CommandResult result = TavikWithinLimit({command, c.file});
            // Ends the test here, since the status and output of a killed run say nothing about
            // the refusal.
            ASSERT_FALSE(result.timedOut) << "still running";
            // Status 3 stands for a file that could not be loaded. Elsewhere in these tests 1 is
            // an output or registry failure, 2 a usage error and 4 a stream that failed midway.
            EXPECT_EQ(result.status, 3);
            // Compares all of stderr, so a second line fails too. The file is named as it was
            // given, not as an absolute path.
            EXPECT_EQ(result.err, "tavik: " + c.file + ": " + c.reason + "\n");
            EXPECT_EQ(result.out, "");
        }
    }
}

// Names that are not UTF-8 open, and show each byte that is not UTF-8 as
// \xHH in text and in JSON, which stays UTF-8; a missing one is named so too.
TEST_F(CommandErrors, NamesThatAreNotUtf8OpenAndShowTheirBytesEscaped) {
    const std::string tone = HostFixture("tone-48k-mono-64k.mp3");
    // The same audio under its ordinary name; its byte count is what the renamed copies must
    // reproduce.
    const nlohmann::json reference = TavikJson({"play", tone, "--json", "--no-decode"});
    // 0xFF and 0xFE never occur in UTF-8, and 0xE9 would need two continuation bytes but meets a
    // space, so these are escaped, while the valid pair C3 A9 stays as it is. A \x escape in C++
    // takes in every hex digit that follows, so the character after one must not be a hex digit.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"bad\xFF\xFEname.mp3", "bad\\xFF\\xFEname.mp3"},
        {"caf\xE9 \xC3\xA9.mp3", "caf\\xE9 \xC3\xA9.mp3"},  // Latin-1, then UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        std::filesystem::copy_file(tone, InFolder(c.name));
        const CommandResult info = Tavik({"info", c.name});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(Lines(info.out).at(0), c.shown);
        CommandResult run;
        const nlohmann::json play = TavikJson({"play", c.name, "--json", "--no-decode"}, &run);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(play.at("file"), c.shown);
        EXPECT_EQ(play.at("bytes"), reference.at("bytes")) << "the same file";
        const CommandResult text = Tavik({"play", c.name, "--no-decode"});
        EXPECT_EQ(Lines(text.out).at(0), c.shown + ": complete");

        // With the copy gone, the same name now takes the path of a file that cannot be opened.
        std::filesystem::remove(InFolder(c.name));
        const CommandResult missing = Tavik({"info", "--json", c.name});
        EXPECT_EQ(missing.status, 3);
        EXPECT_EQ(missing.err, "tavik: " + c.shown +
                                   ": cannot open the file: No such file or directory "
                                   "(0xC00D11D2)\n");
        // Parsing without exceptions yields a discarded value on bad input, raw non-UTF-8 bytes
        // included, and the is_array check then reports it along with the output. `info --json`
        // prints an array even for a single file.
        const nlohmann::json listed = nlohmann::json::parse(missing.out, nullptr, false);
        ASSERT_TRUE(listed.is_array()) << missing.out;
        EXPECT_EQ(listed.at(0).at("file"), c.shown);
    }
}

TEST_F(CommandErrors, AFileWithoutReadPermissionIsNamedAsSuch) {
    std::filesystem::copy_file(HostFixture("tone-48k-mono-64k.mp3"), InFolder("locked.mp3"));
    std::filesystem::permissions(InFolder("locked.mp3"), std::filesystem::perms::none);
    const std::vector<std::string> args = {"info", "locked.mp3"};
    CommandResult result;
    // Mode bits bind an ordinary user, even the file's owner, so the plain run is enough.
    if (geteuid() != 0) {
        result = Tavik(args);
    } else {
        // Root reads every file: without the capabilities that let it, it reads as its owner.
        const char setpriv[] = "/usr/bin/setpriv";
        if (!std::filesystem::exists(setpriv)) GTEST_SKIP() << "running as root without setpriv";
        // When root executes a program, the new process gains only capabilities left in the
        // bounding set, so dropping these two makes the mode bits count again. The "--" ends
        // setpriv's own options, so that the command's are not taken for them.
        std::vector<std::string> line = {"--bounding-set=-dac_override,-dac_read_search", "--"};
        for (const std::string& word : ProgramLine(TAVIK_COMMAND)) line.push_back(word);
        line.insert(line.end(), args.begin(), args.end());
        // Runs setpriv in place of the command, with the folder and environment handed over
        // explicitly so that the test's own registry is still used.
        result = RunProgram(setpriv, line, m_folder.string(), Environment());
        // A message that starts with setpriv's name comes from setpriv itself, whereas the
        // command's start with "tavik:". That tells a refused drop of capabilities, which skips,
        // from a wrong result, which fails.
        if (result.err.rfind("setpriv:", 0) == 0) {
            GTEST_SKIP() << "running as root, and setpriv cannot drop the capabilities: "
                         << result.err;
        }
    }
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err,
              "tavik: locked.mp3: cannot open the file: Permission denied (0xC00D11D2)\n");
}

TEST_F(CommandErrors, InfoGoesOnToTheNextFileAndFillsWhatItCan) {
    CommandResult result;
    const nlohmann::json info =
        TavikJson({"info", "--json", "missing.mp3", HostFixture("tone-48k-mono-64k.mp3")}, &result);
    // One failed file decides the status, although the file after it succeeds.
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(
        Lines(result.err),
        std::vector<std::string>{
            "tavik: missing.mp3: cannot open the file: No such file or directory (0xC00D11D2)"});
    ASSERT_EQ(info.size(), 2u);
    const nlohmann::json& failed = info.at(0);
    EXPECT_EQ(failed.at("hresult"), "0xC00D11D2");
    EXPECT_EQ(failed.at("error"), "cannot open the file: No such file or directory");
    // at() throws on an absent key, so this requires each key to be present and null, not left
    // out.
    for (const char* key : {"duration", "stop", "capabilities", "media_type", "allocator"}) {
        EXPECT_TRUE(failed.at(key).is_null()) << key;
    }
    for (const char* tag : {"author", "title", "description", "copyright", "base_url"}) {
        EXPECT_TRUE(failed.at("tags").at(tag).is_null()) << tag;
    }
    EXPECT_EQ(info.at(1).at("hresult"), "0x00000000");
    EXPECT_TRUE(info.at(1).at("error").is_null());
}

TEST_F(CommandErrors, NothingIsWrittenForAFileThatFailsToLoad) {
    CommandResult result;
    const nlohmann::json play = TavikJson(
        {"play", "notes.txt", "--json", "--out", "frames.mp3", "--wav", "pcm.wav"}, &result);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(play.at("hresult"), "0x80040265");
    // In JSON the reason stands without the file name and the code, which have fields of their
    // own.
    EXPECT_EQ(play.at("error"), "not a valid MPEG audio stream: no MPEG audio in its 9 bytes");
    EXPECT_TRUE(play.at("ended").is_null());
    EXPECT_TRUE(play.at("samples").is_null());
    // Neither frames.mp3 nor pcm.wav may exist, not even empty.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"notes.txt"});
}

TEST_F(CommandErrors, AnOutputThatCannotBeWrittenLeavesNoFile) {
    const std::string file = HostFixture("tone-44k-stereo-128k.mp3");
    const CommandResult missingFolder = Tavik({"play", file, "--out", "no/such/frames.mp3"});
    EXPECT_EQ(missingFolder.status, 1);
    EXPECT_EQ(missingFolder.err,
              "tavik: " + file +
                  ": no/such/frames.mp3: cannot create: No such file or directory (0x80070003)\n");

    // /dev/full opens like any file and fails on writing, so this reaches a later stage than the
    // missing folder does. The WAV output is itself writable, yet must not stay behind when the
    // other output fails.
    const CommandResult full = Tavik({"play", file, "--out", "/dev/full", "--wav", "pcm.wav"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "tavik: " + file +
                            ": /dev/full: cannot write: No space left on device (0x80070070)\n");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"notes.txt"});
}

TEST_F(CommandErrors, UsageErrorsSayWhatIsWrongAndHowToGetHelp) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "tavik: no command given\nTry 'tavik --help'.\n"},
        {{"decode", "a.mp3"}, "tavik: unknown command 'decode'\nTry 'tavik --help'.\n"},
        {{"play"}, "tavik: play: no file given\nTry 'tavik play --help'.\n"},
        {{"play", "a.mp3", "--start", "soon"},
         "tavik: play: --start wants seconds (90, 90.5), m:ss or h:mm:ss, not 'soon'\nTry "
         "'tavik play --help'.\n"},
        {{"play", "-"},
         "tavik: play: reading standard input is not supported: the filter needs a seekable "
         "file\nTry 'tavik play --help'.\n"},
        {{"info", "a.mp3", "-"},
         "tavik: info: reading standard input is not supported: the filter needs a seekable "
         "file\nTry 'tavik info --help'.\n"},
        {{"info", "--wav", "x.wav", "a.mp3"},
         "tavik: info: --wav is an option of play\nTry 'tavik info --help'.\n"},
    };
    // a.mp3 does not exist, so status 2 instead of 3 shows that the arguments are judged before a
    // file is opened.
    for (const auto& c : cases) {
        const CommandResult result = Tavik(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(CommandErrors, AnOutputNamingThePlayedFileIsRefusedAndTheFileKept) {
    const std::vector<uint8_t> song = ReadBytes(HostFixture("tone-44k-stereo-128k-tagged.mp3"));
    WriteBytes(InFolder("song.mp3"), song);  // a copy: the command must not touch it
    // Each case spells the played file and the output differently, "song.mp3" against "./song.mp3"
    // and an absolute path against a relative one, so comparing the strings would miss both.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"play", "song.mp3", "--no-decode", "--out", "./song.mp3"},
         "tavik: play: --out names the file being played\nTry 'tavik play --help'.\n"},
        {{"play", InFolder("song.mp3"), "--wav", "song.mp3"},
         "tavik: play: --wav names the file being played\nTry 'tavik play --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CommandResult result = Tavik(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(ReadBytes(InFolder("song.mp3")) == song) << "the played file changed";
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(FolderNames(), (std::vector<std::string>{"notes.txt", "song.mp3"}));
    }
}

TEST_F(CommandErrors, HelpAndVersionGoToStdout) {
    const CommandResult version = Tavik({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match only at the start, so this is a prefix test that lets more
    // lines follow. The newline pins the whole version: 1.2 would not pass for 1.20.
    EXPECT_EQ(version.out.rfind("tavik " TAVIK_VERSION "\n", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");
    for (const char* command : {"info", "play", "register", "unregister"}) {
        const CommandResult help = Tavik({command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("Usage: tavik ") + command, 0), 0u) << help.out;
        EXPECT_EQ(help.err, "");
    }
}

// Built on CommandTest because CommandErrors would have registered the module already. The first
// run announces the registration; the second, a new process, finds it in the registry file and
// stays silent.
TEST_F(CommandTest, RegistersTheModuleOnceWhenTheClassIsNotRegistered) {
    const CommandResult first = Tavik({"info", HostFixture("tone-48k-mono-64k.mp3")});
    EXPECT_EQ(first.status, 0);
    const std::vector<std::string> lines = Lines(first.err);
    ASSERT_EQ(lines.size(), 1u) << first.err;
    EXPECT_EQ(lines[0].rfind("tavik: registered the filter module ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" in " + m_registry), std::string::npos) << lines[0];

    const CommandResult second = Tavik({"info", HostFixture("tone-48k-mono-64k.mp3")});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "");
}

TEST_F(CommandTest, ReplacesARegistrationWhoseModuleCannotBeLoaded) {
    Register();
    WriteBytes(InFolder("notes.txt"), {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'});
    // Points this process at the registry file the commands use, so that RegisteredModule and
    // SetRegisteredModule read and change what the next run will see.
    pal::registry::UseFile(m_registry);
    const std::string built = RegisteredModule();
    ASSERT_FALSE(built.empty());
    // One path leads nowhere, the other to a file that exists but is no library. A check for
    // existence alone would accept the second.
    for (const std::string& stale : {InFolder("gone/libtavik_source.so"), InFolder("notes.txt")}) {
        SCOPED_TRACE(stale);
        // The run before has repaired the registration, so each round must spoil it anew.
        SetRegisteredModule(stale);
        const CommandResult result = Tavik({"info", HostFixture("tone-48k-mono-64k.mp3")});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Lines(result.err),
                  std::vector<std::string>{"tavik: registered the filter module " + built + " in " +
                                           m_registry});
        EXPECT_EQ(RegisteredModule(), built);
    }
    // The choice of registry belongs to the process, so it is set back for the tests that follow.
    pal::registry::UseMemory();
}

// Where the file cannot take the registration, `register` fails naming it;
// the other commands register in memory for the run (see command_module_test).
TEST_F(CommandTest, ARegistryThatCannotBeWrittenIsNamedWithTheReason) {
    WriteBytes(InFolder("notes.txt"), {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'l', 'd', 'e', 'r'});
    // A path below a regular file cannot be created by any user, root included, which permission
    // bits would not ensure. It must be set before the run, which is given the test's registry.
    m_registry = InFolder("notes.txt/registry");
    const std::string tail = " in " + m_registry + ": the registry cannot be written (0x800703F5)";
    const CommandResult result = Tavik({"register"});
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = Lines(result.err);
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_EQ(lines[0].rfind("tavik: register: cannot register the filter module ", 0), 0u)
        << lines[0];
    // The module's path in the middle of the line is not known here, so only its start and end are
    // compared. A line shorter than the tail would make the subtraction below wrap around and
    // substr throw.
    ASSERT_GE(lines[0].size(), tail.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"notes.txt"});
}

TEST_F(CommandTest, RegisterAndUnregisterNameTheModuleAndTheRegistryFile) {
    const CommandResult registered = Tavik({"register"});
    EXPECT_EQ(registered.status, 0) << registered.err;
    pal::registry::UseFile(m_registry);
    const std::string module = RegisteredModule();
    // Goes back to the memory registry before the assertion, so that a failure there cannot leave
    // this process on the test's file.
    pal::registry::UseMemory();
    ASSERT_FALSE(module.empty());
    EXPECT_EQ(registered.out,
              "registered the filter module " + module + " in " + m_registry + "\n");

    const CommandResult unregistered = Tavik({"unregister"});
    EXPECT_EQ(unregistered.status, 0) << unregistered.err;
    EXPECT_EQ(unregistered.out,
              "unregistered the filter module " + module + " from " + m_registry + "\n");
    // Unregistered, the next use registers the module again.
    const CommandResult again = Tavik({"info", HostFixture("tone-48k-mono-64k.mp3")});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(Lines(again.err).size(), 1u) << again.err;
}

}  // namespace
}  // namespace tavik::test

namespace tavik::test {
namespace {

// A stream that the source cannot finish: more than the 1200 frames the
// filter averages at 64 kbit/s, then one frame of 320 kbit/s, larger than
// the buffers sized for this constant-bitrate 48 kHz stream.
std::vector<uint8_t> StreamWithAnOversizedFrame(size_t before) {
    const std::vector<uint8_t> file = ReadBytes(HostFixture("tone-48k-mono-64k.mp3"));
    // A 64 kbit/s frame at 48 kHz takes 144 × 64000 / 48000 = 192 bytes, without padding, so
    // frames can be found by multiplication.
    const size_t frames = file.size() / 192;
    std::vector<uint8_t> stream;
    // Yields before + 51 frames: `before` ordinary ones, the big one, then 50 more, so that the
    // failure does not fall at the end of the file.
    for (size_t i = 0; i < before + 50; ++i) {
        if (i == before) {
            // 144 × 320000 / 48000 = 960 bytes, five times an ordinary frame.
            std::vector<uint8_t> big(960, 0);
            std::copy(file.begin() + 192, file.begin() + 196, big.begin());
            // Replaces the bitrate index in the upper four bits and keeps the lower four, which
            // hold the sample rate and padding: 0x54 becomes 0xE4.
            big[2] = static_cast<uint8_t>(0xE0 | (big[2] & 0x0F));  // bitrate index 14
            stream.insert(stream.end(), big.begin(), big.end());
        }
        // Cycles through frames 1 to frames - 1 and leaves out frame 0. With 10 frames, i = 8
        // takes frame 9 and i = 9 takes frame 1 again. The fixture needs at least two frames, or
        // the remainder would divide by zero.
        const auto frame =
            file.begin() + static_cast<std::ptrdiff_t>(((i % (frames - 1)) + 1) * 192);
        stream.insert(stream.end(), frame, frame + 192);
    }
    return stream;
}

// The file loads, so the failure gets status 4 and the "ended" value "error", unlike a refusal at
// load, where "ended" is null.
TEST_F(CommandErrors, AStreamThatFailsMidwayIsAStreamError) {
    WriteBytes(InFolder("broken.mp3"), StreamWithAnOversizedFrame(1250));
    CommandResult result;
    const nlohmann::json play = TavikJson(
        {"play", "broken.mp3", "--json", "--out", "frames.mp3", "--wav", "pcm.wav"}, &result);
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.err, "tavik: broken.mp3: the source failed while streaming (0x80004005)\n");
    EXPECT_EQ(play.at("hresult"), "0x80004005");
    EXPECT_EQ(play.at("ended"), "error");
    EXPECT_EQ(play.at("stream_hresult"), "0x80004005");
    // Exactly the frames ahead of the oversized one were delivered; it and the 50 after it were
    // not.
    EXPECT_EQ(play.at("frames"), 1250);
    // What was delivered before the failure is not left looking complete.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"broken.mp3", "notes.txt"}));
}

}  // namespace
}  // namespace tavik::test
