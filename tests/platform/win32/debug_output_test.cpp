/*
 * Checks where OutputDebugStringW delivers its strings: to an installed capture, or to the default
 * output picked by an environment variable. The first tests write through LogCapture and compare
 * the raw strings or the parsed lines. The DefaultOutput fixture redirects the process's stderr
 * into a scratch file and resets the sink after each change of the variable, since the choice is
 * made at that moment. Tests with several threads wait for them to end before they read anything
 * back. Stderr, the environment and the sink belong to the whole process, so the fixture puts them
 * back in TearDown.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <widetext.h>
#include <windows.h>

#include "layer_thread.h"
#include "log_capture.h"
#include "pal/debug_output.h"

namespace {

using tavik::test::LogCapture;
using tavik::test::StartThread;
using tavik::test::ThreadBody;

// Bounds the waits on writer threads, so that a deadlock in the output path fails the test after
// 20 seconds and does not hang the run.
constexpr DWORD kHangGuardMs = 20000;

// A file that does not exist reads as an empty string, which the tests use to show that nothing
// was written.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds a name from the process id, suite and test, so that runs in parallel do not share files.
// Slashes, which parameterised test names contain, are replaced to keep it a single file name.
// Works only while a test is running, because it asks for the current one.
std::filesystem::path ScratchPath(const std::string& name) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = std::string(info->test_suite_name()) + "." + info->name() + "." + name;
    for (char& c : unique)
        if (c == '/') c = '_';
    return std::filesystem::temp_directory_path() /
           ("tavik-core-" + std::to_string(::getpid()) + "-" + unique);
}

TEST(DebugOutput, SinkGetsEachStringExactly) {
    // Includes an empty string, text with no line feed, two lines in one call and 3000 units, each
    // of which must arrive as one unchanged entry.
    const std::vector<std::u16string> written = {u"(12) ATTACH\n",      u"",
                                                 u"no line feed",       u"two\nlines\n",
                                                 u"Grüße € \U0001F600", std::u16string(3000, u'x')};
    LogCapture capture;
    for (const std::u16string& text : written) OutputDebugStringW(text.c_str());
    // A null pointer is ignored: the comparison below has no entry for it, unlike the empty
    // string.
    OutputDebugStringW(nullptr);
    EXPECT_EQ(capture.Raw(), written);
    // The parsed form drops the bracketed number and the line feed, so "(12) ATTACH\n" becomes
    // "ATTACH".
    EXPECT_EQ(capture.Lines()[0], "ATTACH");
}

TEST(DebugOutput, ReplacedSinkIsNeverCalledAgain) {
    // The optional lets the first capture be destroyed in mid-test, before the second exists. The
    // string written in the gap must not turn up in the second.
    std::optional<LogCapture> first(std::in_place);
    OutputDebugStringW(W("first"));
    first.reset();
    OutputDebugStringW(W("between"));
    LogCapture second;
    OutputDebugStringW(W("second"));
    EXPECT_EQ(second.Raw(), std::vector<std::u16string>{u"second"});
}

TEST(DebugOutput, ConcurrentWritersAreSerialised) {
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    LogCapture capture;
    std::vector<ThreadBody> bodies;
    for (int t = 0; t < kThreads; ++t) {
        // Each text carries its thread and line number, which makes all 1200 distinct. The thread
        // number is captured by value because the loop goes on changing t.
        bodies.push_back([t]() -> DWORD {
            for (int i = 0; i < kLines; ++i) {
                const std::u16string text = tavik::test::ToUtf16(
                    "thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
                OutputDebugStringW(text.c_str());
            }
            return 0;
        });
    }
    std::vector<HANDLE> threads;
    // Threads start only once the vector is complete, so it cannot reallocate and move the bodies
    // while they run.
    for (ThreadBody& body : bodies) threads.push_back(StartThread(body));
    ASSERT_EQ(WaitForMultipleObjects(kThreads, threads.data(), TRUE, kHangGuardMs), WAIT_OBJECT_0);
    for (HANDLE thread : threads) CloseHandle(thread);

    std::map<std::string, int> seen;
    for (const std::string& line : capture.Lines()) ++seen[line];
    // 4 threads of 300 lines must give 1200 different keys. A lost line lowers the number, and a
    // line delivered twice shows as a count of 2 below.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
    for (const auto& [line, count] : seen) EXPECT_EQ(count, 1) << line;
}

// The default output, chosen from TAVIK_DEBUG_OUTPUT whenever the sink is reset.
class DefaultOutput : public testing::Test {
  protected:
    void SetUp() override {
        m_stderrPath = ScratchPath("stderr");
        m_filePath = ScratchPath("log");
        std::filesystem::remove(m_filePath);
        // Empties the stdio buffer while descriptor 2 still points at the real stderr, so older
        // text does not land in the scratch file.
        std::fflush(stderr);
        // Keeps a second descriptor for the real stderr, the only way back once dup2 has replaced
        // it.
        m_savedStderr = ::dup(STDERR_FILENO);
        const int capture = ::open(m_stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(capture, 0);
        ::dup2(capture, STDERR_FILENO);
        ::close(capture);
    }

    void TearDown() override {
        ::dup2(m_savedStderr, STDERR_FILENO);
        ::close(m_savedStderr);
        ::unsetenv("TAVIK_DEBUG_OUTPUT");
        // Must follow the removal of the variable, since the reset reads it; the other way round,
        // later tests would keep this test's output.
        pal::debug::SetSink({});
        std::filesystem::remove(m_stderrPath);
        std::filesystem::remove(m_filePath);
    }

    // Null removes the variable, which differs from setting it to an empty text. The sink reset at
    // the end makes the new setting take effect.
    void Choose(const char* setting) {
        if (setting == nullptr) {
            ::unsetenv("TAVIK_DEBUG_OUTPUT");
        } else {
            ::setenv("TAVIK_DEBUG_OUTPUT", setting, 1);
        }
        pal::debug::SetSink({});
    }

    // Returns all that was captured since SetUp, not just the latest write.
    std::string Stderr() { return ReadFile(m_stderrPath); }
    std::string File() { return ReadFile(m_filePath); }

    std::filesystem::path m_stderrPath;
    std::filesystem::path m_filePath;
    int m_savedStderr = -1;
};

TEST_F(DefaultOutput, GoesWhereTheEnvironmentSays) {
    struct Case {
        const char* name;
        std::string setting;  // "<file>" stands for file:PATH
        bool toStderr;
        bool toFile;
    };
    const Case cases[] = {
        {"unset", "", false, false},         {"stderr", "stderr", true, false},
        {"file", "<file>", false, true},     {"empty file path", "file:", false, false},
        {"unknown", "syslog", false, false},
    };
    const std::string utf8 = "(7) Grüße € \xF0\x9F\x98\x80\n";
    const std::u16string text = tavik::test::ToUtf16(utf8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scratch path is known only at run time, so the table holds a placeholder that is
        // expanded here. An empty setting stands for an unset variable.
        const std::string setting =
            c.setting == "<file>" ? "file:" + m_filePath.string() : c.setting;
        Choose(setting.empty() ? nullptr : setting.c_str());
        // The stderr capture grows from case to case, so each is compared with a copy taken just
        // before its write. The log file is removed after each case instead.
        const std::string stderrBefore = Stderr();
        OutputDebugStringW(text.c_str());
        EXPECT_EQ(Stderr(), stderrBefore + (c.toStderr ? utf8 : ""));
        EXPECT_EQ(File(), c.toFile ? utf8 : "");
        std::filesystem::remove(m_filePath);
    }
}

TEST_F(DefaultOutput, FileIsAppendedNotReplaced) {
    { std::ofstream(m_filePath) << "earlier run\n"; }
    Choose(("file:" + m_filePath.string()).c_str());
    OutputDebugStringW(W("(1) one\n"));
    OutputDebugStringW(W("(2) two\n"));
    // Choosing the same file again resets the output between writes, so the third line also shows
    // that a reopened file keeps what it holds.
    Choose(("file:" + m_filePath.string()).c_str());
    OutputDebugStringW(W("(3) three\n"));
    EXPECT_EQ(File(), "earlier run\n(1) one\n(2) two\n(3) three\n");
}

TEST_F(DefaultOutput, FileLinesFromManyThreadsStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    Choose(("file:" + m_filePath.string()).c_str());
    // Every thread writes this same line, 206 bytes in UTF-8 with its two-byte letters, so a write
    // split by another thread produces a line that differs.
    const std::u16string line = u"(42) " + std::u16string(100, u'\u00E9') + u"\n";
    ThreadBody body = [&]() -> DWORD {
        for (int i = 0; i < kLines; ++i) OutputDebugStringW(line.c_str());
        return 0;
    };
    std::vector<HANDLE> threads;
    for (int t = 0; t < kThreads; ++t) threads.push_back(StartThread(body));
    ASSERT_EQ(WaitForMultipleObjects(kThreads, threads.data(), TRUE, kHangGuardMs), WAIT_OBJECT_0);
    for (HANDLE thread : threads) CloseHandle(thread);

    std::istringstream written(File());
    // getline removes the line feed, so the expected text leaves it out too.
    const std::string expected = tavik::test::ToUtf8(line.substr(0, line.size() - 1));
    int count = 0;
    for (std::string got; std::getline(written, got); ++count) ASSERT_EQ(got, expected);
    // Whole lines alone would not reveal a lost one; 4 threads of 200 lines must give 800.
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
