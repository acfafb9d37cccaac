// The sound server's output against a private daemon: its clock across a
// change of stream cut short, and the failure it reports when requests
// come while a stream is still coming up.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "fixture_files.h"
#include "pulse_output.h"
#include "pulse_server.h"

namespace tavik::render {
namespace {

class PulseOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_folder = test::NewTempFolder("pulse-output-test");
        std::string why;
        m_server = test::PulseServer::Start(m_folder, 44100, 2, &why);
        if (!m_server && !test::PulseServer::Installed()) GTEST_SKIP() << why;
        ASSERT_TRUE(m_server) << why;
        setenv("PULSE_SERVER", m_server->Address().c_str(), 1);
        m_output = std::make_unique<PulseOutput>();
        ASSERT_TRUE(m_output->Connect("tavik-test")) << m_output->Failure();
    }

    void TearDown() override {
        m_output.reset();
        unsetenv("PULSE_SERVER");
        m_server.reset();
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    }

    std::string m_folder;
    std::unique_ptr<test::PulseServer> m_server;
    std::unique_ptr<PulseOutput> m_output;
};

// Audio that was written and never heard (corked, then released by a flush
// while the format changes) does not move the clock on.
TEST_F(PulseOutputTest, AStreamClosedBeforeItPlayedOutAddsOnlyWhatWasHeard) {
    ASSERT_TRUE(m_output->Cork(true));
    ASSERT_TRUE(m_output->Open(44100, 2));
    const std::vector<int16_t> silence(441 * 2 * 2);  // 20 ms
    ASSERT_EQ(m_output->Write(silence.data(), silence.size() * sizeof(int16_t)),
              PulseOutput::Result::Done);
    EXPECT_EQ(m_output->WrittenMicroseconds(), 20000);
    m_output->Release(true);
    ASSERT_TRUE(m_output->Open(48000, 1)) << m_output->Failure();
    m_output->Release(false);
    EXPECT_EQ(m_output->PlayedMicroseconds(), 0);
    EXPECT_EQ(m_output->WrittenMicroseconds(), 0);
    EXPECT_FALSE(m_output->Failed()) << m_output->Failure();
}

// A flush or a drain while the stream is still coming up (the server slow
// to answer) has nothing to do and is no failure; a later failure is
// reported as itself.
TEST_F(PulseOutputTest, RequestsWhileAStreamComesUpAreNoFailure) {
    m_server->Suspend();
    auto opened = std::async(std::launch::async, [this] { return m_output->Open(44100, 2); });
    // Open has asked for the stream and waits for the server's answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_output->Flush(), PulseOutput::Result::Done);
    EXPECT_EQ(m_output->Drain(), PulseOutput::Result::Done);
    EXPECT_FALSE(m_output->Failed()) << m_output->Failure();
    m_server->Resume();
    ASSERT_TRUE(opened.get()) << m_output->Failure();
    EXPECT_EQ(m_output->Failure(), "");
    m_server->Kill();
    EXPECT_EQ(m_output->Drain(), PulseOutput::Result::Failed);
    EXPECT_EQ(m_output->Failure().rfind("the sound server went away (", 0), 0u)
        << m_output->Failure();
}

// The suite's daemon, when it cannot start (here: a sink of no channels), says why
// with its log, for the test that wanted it to fail with.
TEST(PulseServer, ADaemonThatDoesNotStartGivesItsLog) {
    if (!test::PulseServer::Installed()) GTEST_SKIP() << "the pulseaudio package is not installed";
    const std::string folder = test::NewTempFolder("pulse-server-test");
    std::string why;
    EXPECT_EQ(test::PulseServer::Start(folder, 44100, 0, &why), nullptr);
    EXPECT_EQ(why.rfind("pulseaudio did not start:\n", 0), 0u) << why;
    EXPECT_NE(why.find("module-null-sink"), std::string::npos) << why;
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavik::render
