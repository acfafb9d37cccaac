// The registry shared between processes: registry_peer runs as the other
// process, with the registry its environment names.
#include <windows.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <widetext.h>

#include "pal/host_controls.h"
#include "registry_test_support.h"

namespace {

struct PeerResult {
    // Stays -1 unless the peer ended by itself, so a peer killed by a signal can't pass for one
    // that returned 0.
    int exitCode;
    std::string out;
};

// The constructor starts the child and Wait collects it, so a test can have several peers running
// at once before it waits for the first. Wait closes the pipe and reaps the child, so call it once
// per Peer.
class Peer {
  public:
    // Starts registry_peer with args and only the environment given.
    Peer(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
        int pipeEnds[2];
        EXPECT_EQ(pipe(pipeEnds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Runs in the child before registry_peer starts: what the peer prints goes into the pipe
        // that Wait reads.
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        std::vector<std::string> argStrings = {REGISTRY_PEER};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        // argv and envp hold pointers into the strings, so both string vectors must be complete
        // before this point; a later insert could move the strings and leave the pointers
        // dangling. Each array ends with the null pointer that posix_spawn requires.
        for (std::string& arg : argStrings) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // A copy, because posix_spawn takes char* entries and the parameter is const.
        std::vector<std::string> envStrings = environment;
        for (std::string& entry : envStrings) envp.push_back(entry.data());
        envp.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, REGISTRY_PEER, &actions, nullptr, argv.data(), envp.data()),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its write end, or the read loop in Wait would never see the end
        // of the output.
        close(pipeEnds[1]);
        m_out = pipeEnds[0];
    }

    PeerResult Wait() {
        PeerResult result{-1, ""};
        char chunk[256];
        // Drains the pipe before waitpid. The other way round, a peer that filled the pipe would
        // block on its write while the parent waited for it to exit.
        for (ssize_t got; (got = read(m_out, chunk, sizeof chunk)) > 0;)
            result.out.append(chunk, got);
        close(m_out);
        int status = 0;
        if (waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        return result;
    }

  private:
    pid_t m_pid = -1;
    int m_out = -1;
};

PeerResult RunPeer(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment) {
    return Peer(args, environment).Wait();
}

class RegistryProcessTest : public RegistryTest {
  protected:
    // The base SetUp selects the memory store, so UseFile has to come after it. Parent and peer
    // get the same path, one through UseFile and the other through TAVIK_REGISTRY. The base
    // TearDown goes back to memory before the fixture's members are destroyed, so the store has
    // left the file when m_folder removes it.
    void SetUp() override {
        RegistryTest::SetUp();
        m_file = (m_folder.Path() / "registry").string();
        m_environment = {"TAVIK_REGISTRY=" + m_file};
        pal::registry::UseFile(m_file);
    }

    ScratchFolder m_folder;
    std::string m_file;
    std::vector<std::string> m_environment;
};

TEST_F(RegistryProcessTest, WhatOneProcessWritesTheOtherReads) {
    HKEY key = CreateKey(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"));
    SetValue(key, W("FromParent"), REG_SZ, StringData(W("Kestrow Tavik Source Filter")));
    RegCloseKey(key);
    // The output is compared whole, so the peer must print the bare value without a newline.
    EXPECT_EQ(RunPeer({"get", "Software\\Kestrow\\RingTone", "FromParent"}, m_environment).out,
              "Kestrow Tavik Source Filter");

    // The value crosses from the UTF-8 argument to the UTF-16 data. The note sign lies outside the
    // Basic Multilingual Plane: four bytes in UTF-8, a surrogate pair in UTF-16.
    ASSERT_EQ(RunPeer({"set", "Software\\Kestrow\\RingTone", "FromChild", "Größe 🎵"}, m_environment)
                  .exitCode,
              0);
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"), W("FromChild")).data,
              StringData(W("Größe 🎵")))
        << "seen at the next open";
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"), W("FromParent")).data,
              StringData(W("Kestrow Tavik Source Filter")))
        << "the child kept the parent's value";
}

TEST_F(RegistryProcessTest, AProcessValueStaysInItsProcess) {
    HKEY key = CreateKey(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"));
    SetValue(key, W("Mode"), REG_SZ, StringData(W("stored")));
    RegCloseKey(key);
    // Sets a value over the stored one for this process. The query below sees the new text, while
    // the peer, which reads the file, still gets "stored".
    ASSERT_EQ(pal::host::SetProcessValue(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"),
                                         W("Mode"), REG_SZ, StringData(W("this process"))),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"), W("Mode")).data,
              StringData(W("this process")));
    EXPECT_EQ(RunPeer({"get", "Software\\Kestrow\\RingTone", "Mode"}, m_environment).out, "stored");
}

TEST_F(RegistryProcessTest, ConcurrentWritersLoseNothing) {
    constexpr int kValues = 100;
    const std::string count = std::to_string(kValues);
    // The three peers start before the first Wait so that their writes can overlap. Two fill the
    // same key and the third another key of the same file, so a writer that put back an outdated
    // copy of either would lose values.
    Peer first({"fill", "Software\\Shared", "first", count}, m_environment);
    Peer second({"fill", "Software\\Shared", "second", count}, m_environment);
    Peer third({"fill", "Software\\Apart", "third", count}, m_environment);
    EXPECT_EQ(first.Wait().exitCode, 0);
    EXPECT_EQ(second.Wait().exitCode, 0);
    EXPECT_EQ(third.Wait().exitCode, 0);
    for (const char* prefix : {"first", "second", "third"}) {
        const std::u16string path =
            std::string(prefix) == "third" ? W("Software\\Apart") : W("Software\\Shared");
        // Each peer wrote 100 values named prefix plus number, so "second7" holds the DWORD 7, and
        // 300 values are checked in total.
        for (DWORD i = 0; i < kValues; ++i) {
            const QueriedValue value =
                QueryValue(HKEY_CURRENT_USER, path, Wide(prefix + std::to_string(i)));
            // Stops at the first lost value instead of reporting up to 300 of them.
            ASSERT_EQ(value.status, ERROR_SUCCESS) << prefix << i;
            EXPECT_EQ(value.data, DwordData(i));
        }
    }
}

struct Location {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* what;
    std::vector<std::string> environment;  // "{}" stands for the scratch folder
    std::string file;                      // where the registry lands; empty: memory
};

class RegistryLocationTest : public RegistryTest, public ::testing::WithParamInterface<Location> {
  protected:
    // Replaces the first "{}" only, which is enough for entries that name the folder once: with
    // the folder /tmp/x, "HOME={}/home" becomes "HOME=/tmp/x/home". Text without "{}" comes back
    // unchanged.
    static std::string InFolder(std::string text, const std::filesystem::path& folder) {
        const std::size_t at = text.find("{}");
        return at == std::string::npos ? text : text.replace(at, 2, folder.string());
    }
    ScratchFolder m_folder;
};

TEST_P(RegistryLocationTest, TheEnvironmentChoosesTheFile) {
    std::vector<std::string> environment;
    for (const std::string& entry : GetParam().environment)
        environment.push_back(InFolder(entry, m_folder.Path()));
    const PeerResult result = RunPeer({"where"}, environment);
    EXPECT_EQ(result.exitCode, 0);
    const std::string expected =
        GetParam().file.empty() ? "" : InFolder(GetParam().file, m_folder.Path());
    // For a registry in memory the peer prints nothing, so the empty string is the expected answer
    // there.
    EXPECT_EQ(result.out, expected);
    EXPECT_TRUE(expected.empty() || std::filesystem::exists(expected));
    // Counts the files named "registry" anywhere below the scratch folder, so a second one created
    // at a place that was not chosen fails the test too.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.Path()))
        files += entry.is_regular_file() && entry.path().filename() == "registry";
    EXPECT_EQ(files, expected.empty() ? 0u : 1u);
}

// Each case points HOME into the scratch folder, so a peer that wrongly falls back to it leaves a
// file the count finds. The cases show TAVIK_REGISTRY and an absolute XDG_CONFIG_HOME each winning
// over HOME, and an empty choice or a relative XDG_CONFIG_HOME falling through to HOME/.config.
INSTANTIATE_TEST_SUITE_P(
    Environments, RegistryLocationTest,
    ::testing::Values(
        Location{
            "Chosen", {"TAVIK_REGISTRY={}/chosen/registry", "HOME={}/home"}, "{}/chosen/registry"},
        Location{"Memory", {"TAVIK_REGISTRY=:memory:", "HOME={}/home"}, ""},
        Location{"XdgConfig", {"XDG_CONFIG_HOME={}/xdg", "HOME={}/home"}, "{}/xdg/tavik/registry"},
        Location{"Home", {"HOME={}/home"}, "{}/home/.config/tavik/registry"},
        Location{"RelativeXdgIgnored",
                 {"XDG_CONFIG_HOME=relative", "HOME={}/home"},
                 "{}/home/.config/tavik/registry"},
        Location{"EmptyChoiceIgnored",
                 {"TAVIK_REGISTRY=", "HOME={}/home"},
                 "{}/home/.config/tavik/registry"}),
    [](const ::testing::TestParamInfo<Location>& info) { return info.param.what; });

}  // namespace
