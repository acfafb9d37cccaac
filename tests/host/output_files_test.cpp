// Output files appear under their names only when finished, and WAV files
// carry the sizes of what was written.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "fixture_files.h"
#include "interruption.h"
#include "output_file.h"
#include "output_target.h"
#include "wav_writer.h"

namespace tavik::render {
namespace {

namespace fs = std::filesystem;

// Gives every test a new empty folder and removes it afterwards, so a listing of the folder shows
// exactly what the test and its outputs left there, forgotten temporaries included.
class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override { m_folder = test::NewTempFolder("output-files"); }
    void TearDown() override { fs::remove_all(m_folder); }

    // The names come in whatever order the directory yields them, so this suits comparison with a
    // list of one name; NamesIn sorts and is the one to use for several.
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename());
        return names;
    }
    std::string PathOf(const char* name) const { return (m_folder / name).string(); }

    fs::path m_folder;
};

TEST_F(OutputFileTest, AppearsOnlyWhenCommitted) {
    std::string error;
    auto file = OutputFile::Create(PathOf("out.mp3"), &error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(file->Append("abc", 3));
    EXPECT_FALSE(fs::exists(PathOf("out.mp3")));
    ASSERT_TRUE(file->Commit());
    // Destroyed before the folder is listed, so that the listing also covers whatever the
    // destructor leaves or removes after a commit.
    file.reset();
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"out.mp3"});
    EXPECT_EQ(test::ReadBytes(PathOf("out.mp3")), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(OutputFileTest, AnUnfinishedFileLeavesNothingAndSparesTheOldOne) {
    test::WriteBytes(PathOf("out.mp3"), {'o', 'l', 'd'});
    std::string error;
    auto file = OutputFile::Create(PathOf("out.mp3"), &error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(file->Append("partial", 7));
    // Destruction without Commit is the abandoned case: the partial bytes must vanish and the
    // earlier "old" must still be there under the name.
    file.reset();
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"out.mp3"});
    EXPECT_EQ(test::ReadBytes(PathOf("out.mp3")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(OutputFileTest, ReportsWhatCannotBeCreatedOrWritten) {
    std::string error;
    EXPECT_FALSE(OutputFile::Create(PathOf("no/such/folder/out.mp3"), &error));
    EXPECT_EQ(error, "No such file or directory");

    // Not a regular file: written in place, and a full device refuses.
    auto full = OutputFile::Create("/dev/full", &error);
    // Opening the device succeeds; the failure comes with the first write, so Create has to return
    // a file here and Append has to carry the error.
    ASSERT_TRUE(full) << error;
    EXPECT_FALSE(full->Seekable());
    std::vector<uint8_t> block(1 << 16, 0);
    EXPECT_FALSE(full->Append(block.data(), block.size()));
    EXPECT_EQ(full->Error(), "cannot write: No space left on device");
    // The same failure in its second form: Error() is text for the user, ErrorCode() an HRESULT,
    // here 0x80070070 since 112 is 0x70.
    EXPECT_EQ(full->ErrorCode(), HRESULT_FROM_WIN32(112));
}

// Does a single read of at most 16 bytes, enough for the three-byte payloads used here. End of
// file and a failed read, such as one on a non-blocking descriptor with no data yet, both give an
// empty string, so the caller's comparison fails instead of the test hanging.
std::string ReadSome(int fd) {
    char buffer[16];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

// The folder's names, with each temporary's tail cut to ".part".
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        // Cutting the name lets a test count temporaries without knowing how they are named:
        // "abc.part" becomes ".part", while "real.mp3" stays whole.
        names.push_back(name.size() > 5 && name.substr(name.size() - 5) == ".part" ? ".part"
                                                                                   : name);
    }
    // Directory order is unspecified; sorting makes the result comparable with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(OutputFileTest, ALinkIsFollowedToTheFileItEndsAtWhichIsReplacedInItsOwnFolder) {
    fs::create_directory(m_folder / "sub");
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, target
        // When false the last link dangles, and Create must still follow it to the place where the
        // file is to appear.
        bool targetExists;
    } cases[] = {
        {"relative, to a file", {{"out.mp3", "sub/real.mp3"}}, true},
        {"relative, to no file yet", {{"out.mp3", "sub/real.mp3"}}, false},
        {"absolute", {{"out.mp3", (m_folder / "sub" / "real.mp3").string()}}, true},
        // The second link is relative to its own folder.
        {"through two links",
         {{"out.mp3", "sub/middle.mp3"}, {"sub/middle.mp3", "real.mp3"}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A symlink stores its target text as given, and a relative target is resolved from the
        // folder holding the link. So "real.mp3" in sub/middle.mp3 means sub/real.mp3, not a file
        // beside out.mp3.
        for (const auto& [name, target] : c.links) fs::create_symlink(target, m_folder / name);
        if (c.targetExists) test::WriteBytes(PathOf("sub/real.mp3"), {'o', 'l', 'd'});
        std::string error;
        auto file = OutputFile::Create(PathOf("out.mp3"), &error);
        ASSERT_TRUE(file) << error;
        EXPECT_TRUE(file->Seekable());
        ASSERT_TRUE(file->Append("new", 3));
        // The temporary is beside the file it replaces, on its file system.
        const std::vector<std::string> whileWriting = NamesIn(m_folder / "sub");
        EXPECT_EQ(std::count(whileWriting.begin(), whileWriting.end(), ".part"), 1);
        ASSERT_TRUE(file->Commit());
        file.reset();
        // A rename over the name passed to Create would have turned out.mp3 into a regular file.
        // Checking the type and the stored target of each link shows that the replacement happened
        // at the end of the chain.
        for (const auto& [name, target] : c.links) {
            EXPECT_TRUE(fs::is_symlink(m_folder / name)) << name;
            EXPECT_EQ(fs::read_symlink(m_folder / name), target) << name;
        }
        EXPECT_EQ(test::ReadBytes(PathOf("sub/real.mp3")), (std::vector<uint8_t>{'n', 'e', 'w'}));
        for (const std::string& name : NamesIn(m_folder / "sub")) EXPECT_NE(name, ".part");
        // The cases share one folder, so the links and the target go before the next round;
        // create_symlink throws if the name already exists.
        for (const auto& [name, target] : c.links) fs::remove(m_folder / name);
        fs::remove(m_folder / "sub" / "real.mp3");
    }
}

// The folder is the one the output was begun in, even when a link to it
// changes before the output is put in place or removed.
TEST_F(OutputFileTest, AFolderLinkThatChangesMeanwhileKeepsTheOutputInItsFolder) {
    fs::create_directory(m_folder / "A");
    fs::create_directory(m_folder / "B");
    for (const bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "put in place" : "removed");
        fs::create_symlink("A", m_folder / "link");
        std::string error;
        auto file = OutputFile::Create(PathOf("link/x.wav"), &error);
        ASSERT_TRUE(file) << error;
        ASSERT_TRUE(file->Append("new", 3));
        // From here the path given to Create leads to B. An output that looked its path up again
        // at Commit or in its destructor would act in B and leave its temporary behind in A.
        fs::remove(m_folder / "link");
        fs::create_symlink("B", m_folder / "link");
        if (finished) {
            EXPECT_TRUE(file->Commit()) << file->Error();
        }
        file.reset();
        EXPECT_EQ(NamesIn(m_folder / "A"),
                  finished ? std::vector<std::string>{"x.wav"} : std::vector<std::string>{});
        EXPECT_EQ(NamesIn(m_folder / "B"), std::vector<std::string>{});
        if (finished) {
            EXPECT_EQ(test::ReadBytes(PathOf("A/x.wav")), (std::vector<uint8_t>{'n', 'e', 'w'}));
        }
        fs::remove(m_folder / "link");
        // In the round without a commit there is no x.wav; fs::remove then just returns false.
        fs::remove(m_folder / "A" / "x.wav");
    }
}

// A FIFO opens once a reader comes; an interruption ends the wait for one.
TEST_F(OutputFileTest, AFifoWaitsForItsReaderOrAnInterruption) {
    ASSERT_EQ(mkfifo(PathOf("read-later").c_str(), 0644), 0);
    int reader = -1;
    std::thread comes([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // O_NONBLOCK lets the read side open at once, whether or not a writer has the FIFO open
        // yet.
        reader = open(PathOf("read-later").c_str(), O_RDONLY | O_NONBLOCK);
    });
    std::string error;
    auto file = OutputFile::Create(PathOf("read-later"), &error);
    // Joined before anything else looks at `reader`, which the thread writes, and before the
    // ASSERT, whose early return would destroy a joinable thread and end the process.
    comes.join();
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(file->Append("abc", 3));
    // The reader does not block, so this also requires Append to have passed the bytes on by the
    // time it returned.
    EXPECT_EQ(ReadSome(reader), "abc");
    close(reader);

    ASSERT_EQ(mkfifo(PathOf("never-read").c_str(), 0644), 0);
    std::thread interrupts([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Interrupt(SIGINT);
    });
    // No reader ever opens this FIFO, so the interruption from the other thread is what lets
    // Create return.
    EXPECT_FALSE(OutputFile::Create(PathOf("never-read"), &error));
    interrupts.join();
    EXPECT_EQ(error, "Interrupted system call");
    // The interruption is state of the whole process and lasts until reset; left set, it would
    // reach the tests that run after this one.
    ResetInterruption();
}

// a.mp3 leads to b.mp3 and back, so following the links never reaches a file. Create must give up
// with the system's error for that, without replacing either link or leaving a temporary.
TEST_F(OutputFileTest, LinksInACircleAreRefusedAndLeftAsTheyAre) {
    fs::create_symlink("b.mp3", m_folder / "a.mp3");
    fs::create_symlink("a.mp3", m_folder / "b.mp3");
    std::string error;
    EXPECT_FALSE(OutputFile::Create(PathOf("a.mp3"), &error));
    EXPECT_EQ(error, "Too many levels of symbolic links");
    EXPECT_EQ(NamesIn(m_folder), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    EXPECT_TRUE(fs::is_symlink(m_folder / "a.mp3"));
}

// Writes through an output that is not a regular file, committed in place.
void ExpectWrittenInPlace(const std::string& path, const std::function<std::string()>& read) {
    std::string error;
    auto file = OutputFile::Create(path, &error);
    ASSERT_TRUE(file) << error;
    EXPECT_FALSE(file->Seekable());
    ASSERT_TRUE(file->Append("abc", 3));
    ASSERT_TRUE(file->Commit());
    file.reset();
    EXPECT_EQ(read(), "abc");
}

TEST_F(OutputFileTest, PipesTerminalsAndDevicesAreWrittenInPlace) {
    // A reader first, so that opening the pipe for writing does not wait.
    ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0644), 0);
    const int reader = open(PathOf("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ExpectWrittenInPlace(PathOf("pipe"), [&] { return ReadSome(reader); });
    close(reader);
    EXPECT_TRUE(fs::is_fifo(m_folder / "pipe"));

    int terminal = -1;
    int terminalSide = -1;
    ASSERT_EQ(openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(terminalSide, &raw);
    cfmakeraw(&raw);
    // Raw mode keeps the terminal's line discipline from altering the bytes on their way to the
    // other side.
    tcsetattr(terminalSide, TCSANOW, &raw);
    // Create opens the terminal again by its name. `terminalSide` stays open meanwhile, so the
    // pair is still connected when the bytes are read after the output has closed its own
    // descriptor.
    ExpectWrittenInPlace(ttyname(terminalSide), [&] { return ReadSome(terminal); });
    close(terminalSide);
    close(terminal);

    // /dev/null gives nothing back, so the callback supplies the expected text and the checks that
    // count are that creating, appending and committing succeed and that the output is not
    // seekable.
    ExpectWrittenInPlace("/dev/null", [] { return std::string("abc"); });
    // With enough rights, a rename over the name would have left a regular file in place of the
    // device.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(NamesIn(m_folder), std::vector<std::string>{"pipe"});
}

// Standard output on a file for the guard's lifetime, opened with `mode`
// (O_TRUNC: `>`; O_APPEND: `>>`).
class StandardOutputOnto {
  public:
    explicit StandardOutputOnto(const std::string& path, int mode = O_TRUNC) {
        // Text still in stdio's buffer belongs to the old standard output; unflushed, it could end
        // up in the captured file.
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | mode, 0644);
        if (m_saved >= 0 && file >= 0) dup2(file, STDOUT_FILENO);
        // dup2 made descriptor 1 a second reference to the open file, so this one is no longer
        // needed.
        if (file >= 0) close(file);
    }
    ~StandardOutputOnto() {
        // Putting the saved descriptor back also closes the captured file's last reference held by
        // this guard.
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StandardOutputOnto(const StandardOutputOnto&) = delete;
    StandardOutputOnto& operator=(const StandardOutputOnto&) = delete;

  private:
    int m_saved = -1;
};

TEST_F(OutputFileTest, TheNamesOfStandardOutputWriteToItsDescriptor) {
    fs::create_symlink("/proc/self/fd/1", m_folder / "stdout-link");
    // /dev/stdout last: a fault that renamed a temporary over the names stops before it.
    const std::string named[] = {"-",
                                 PathOf("stdout-link"),
                                 "/dev/fd/1",
                                 "/proc/self/fd/1",
                                 "/proc/" + std::to_string(getpid()) + "/fd/1",
                                 "/dev/stdout"};
    for (const std::string& name : named) EXPECT_TRUE(NamesStandardOutput(name)) << name;
    // "/dev/fd/10" begins with "/dev/fd/1", so a mere prefix comparison would wrongly accept it.
    for (const std::string& name :
         {std::string(), std::string("/dev/stderr"), std::string("/dev/fd/2"),
          std::string("/dev/fd/10"), std::string("out.wav"), std::string("/dev/null")}) {
        EXPECT_FALSE(NamesStandardOutput(name)) << name;
    }

    std::string written;
    {
        // The inner scope puts standard output back before the captured file is read and compared.
        const StandardOutputOnto captured(PathOf("captured"));
        for (const std::string& name : named) {
            std::string error;
            auto file = OutputFile::Create(name, &error);
            ASSERT_TRUE(file) << name << ": " << error;
            // A regular file on the descriptor: written where it stands, not replaced.
            EXPECT_TRUE(file->Seekable()) << name;
            // Each name is its own payload, and all outputs share the file offset of descriptor 1.
            // "-" takes byte 0, the link's path starts at byte 1, and so on; an output that
            // truncated the file or began at its start would destroy what the earlier ones wrote.
            EXPECT_TRUE(file->Append(name.data(), name.size()));
            EXPECT_TRUE(file->Commit());
            written += name;
        }
    }
    const std::vector<uint8_t> captured = test::ReadBytes(PathOf("captured"));
    EXPECT_EQ(std::string(captured.begin(), captured.end()), written);
    // Nothing replaced the link, and nothing was left beside it.
    EXPECT_TRUE(fs::is_symlink(m_folder / "stdout-link"));
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
    EXPECT_EQ(NamesIn(m_folder), (std::vector<std::string>{"captured", "stdout-link"}));
}

// Reads a little-endian number by starting at its highest byte and shifting: 22 56 00 00 (hex)
// gives 0x5622, which is 22050. It does not check bounds, so callers assert the file's size first;
// `size` is at most 4.
uint32_t Little(const std::vector<uint8_t>& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
    return value;
}

// `--wav -` onto a regular file (`> x.wav`) gets its sizes at the end, in the
// header where it began writing; in append mode (`>>`), where a write cannot
// go back, the sizes stay at their largest, as on a pipe.
TEST_F(OutputFileTest, AWavOnStandardOutputGetsItsSizesWhereItCanSeek) {
    const struct {
        const char* what;
        int mode;
        // The size expected in the data chunk: four 16-bit samples make 8 bytes. The append-mode
        // value is the largest that keeps the whole file within 32 bits: 0xFFFFFFD3 plus the
        // 44-byte header is 0xFFFFFFFF.
        uint32_t dataBytes;
    } cases[] = {{"a file", O_TRUNC, 8u}, {"a file in append mode", O_APPEND, 0xFFFFFFD3u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // O_APPEND does not truncate, so without this the second round would add to the file of
        // the first.
        test::WriteBytes(PathOf("captured"), {});
        {
            const StandardOutputOnto captured(PathOf("captured"), c.mode);
            // Makes the WAV begin at offset 4 instead of 0. A header rewritten at the start of the
            // file, rather than where the output began, would overwrite these bytes.
            ASSERT_EQ(write(STDOUT_FILENO, "lead", 4), 4);
            std::string error;
            WavWriter wav(OutputFile::Create("-", &error));
            ASSERT_TRUE(wav.Begin(8000, 1));
            const int16_t samples[] = {1, 2, 3, 4};
            ASSERT_TRUE(wav.AppendFrames(samples, 4));
            ASSERT_TRUE(wav.Finish(8000, 1));
        }
        const std::vector<uint8_t> bytes = test::ReadBytes(PathOf("captured"));
        // Lead, header and samples, 56 bytes. In append mode a header written a second time would
        // land at the end and make the file longer.
        ASSERT_EQ(bytes.size(), 4u + 44u + 8u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "leadRIFF");
        // The RIFF size leaves out its own first 8 bytes, so it is the data plus the other 36
        // bytes of the header: 44 in the first case.
        EXPECT_EQ(Little(bytes, 4 + 4, 4), c.dataBytes + 36u);
        EXPECT_EQ(Little(bytes, 4 + 40, 4), c.dataBytes);
        EXPECT_EQ(Little(bytes, 4 + 44, 2), 1u);  // the first sample, not overwritten
    }
}

TEST_F(OutputFileTest, WavHeaderDescribesTheFramesWritten) {
    std::string error;
    WavWriter wav(OutputFile::Create(PathOf("pcm.wav"), &error));
    ASSERT_TRUE(wav.Begin(22050, 2));
    const int16_t samples[] = {1, -1, 2, -2, 3, -3};
    ASSERT_TRUE(wav.AppendFrames(samples, 3));
    // Finish is given another format on purpose: once Begin has set one, the header must keep
    // 22050 Hz and two channels.
    ASSERT_TRUE(wav.Finish(44100, 1));
    // The writer still exists here, so Finish itself must have put the file under its name.
    const std::vector<uint8_t> bytes = test::ReadBytes(PathOf("pcm.wav"));
    // Three frames of two 16-bit samples are 12 bytes after the 44-byte header.
    ASSERT_EQ(bytes.size(), 44u + 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(Little(bytes, 4, 4), 36u + 12u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Little(bytes, 20, 2), 1u);      // PCM
    EXPECT_EQ(Little(bytes, 22, 2), 2u);      // channels
    EXPECT_EQ(Little(bytes, 24, 4), 22050u);  // sample rate
    // The sample rate times the block align: 22050 * 4.
    EXPECT_EQ(Little(bytes, 28, 4), 88200u);  // bytes per second
    EXPECT_EQ(Little(bytes, 32, 2), 4u);      // block align
    EXPECT_EQ(Little(bytes, 34, 2), 16u);     // bits per sample
    EXPECT_EQ(Little(bytes, 40, 4), 12u);     // data bytes
    // Offset 46 is the second sample, the right channel of the first frame. Its bytes FF FF read
    // as 65535, and the cast to 16 bits makes that -1.
    EXPECT_EQ(static_cast<int16_t>(Little(bytes, 46, 2)), -1);
}

TEST_F(OutputFileTest, WavWithoutAudioHasTheHeaderOfTheFormatGiven) {
    std::string error;
    WavWriter wav(OutputFile::Create(PathOf("pcm.wav"), &error));
    // Begin was never called, as when a run ends before any audio arrives, so here the arguments
    // of Finish do decide the header.
    ASSERT_TRUE(wav.Finish(48000, 1));
    const std::vector<uint8_t> bytes = test::ReadBytes(PathOf("pcm.wav"));
    ASSERT_EQ(bytes.size(), 44u);
    // With no data, the size is just the 36 header bytes that follow the RIFF size field.
    EXPECT_EQ(Little(bytes, 4, 4), 36u);
    EXPECT_EQ(Little(bytes, 22, 2), 1u);      // channels
    EXPECT_EQ(Little(bytes, 24, 4), 48000u);  // sample rate
    EXPECT_EQ(Little(bytes, 28, 4), 96000u);  // bytes per second
    EXPECT_EQ(Little(bytes, 32, 2), 2u);      // block align
    EXPECT_EQ(Little(bytes, 40, 4), 0u);      // data bytes
}

}  // namespace
}  // namespace tavik::render
