// The installed command: `cmake --install` of this build into a folder of
// the test's own, run from there as a user runs it from the PATH.
#include <algorithm>
#include <filesystem>

#include "command_fixture.h"

namespace tavik::test {
namespace {

class InstalledCommand : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (IsSkipped()) return;
        m_prefix = InFolder("prefix");
        const CommandResult installed =
            RunProgram(TAVIK_CMAKE, {"--install", TAVIK_BUILD_DIR, "--prefix", m_prefix},
                       m_folder.string(), {});
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    }

    CommandResult Run(const std::string& command, const std::vector<std::string>& args) {
        return RunProgram(command, args, m_folder.string(), Environment());
    }

    std::string m_prefix;
};

TEST_F(InstalledCommand, RegistersTheModuleInstalledBesideIt) {
    const std::string command = m_prefix + "/bin/tavik";
    const std::string module = m_prefix + "/" TAVIK_INSTALL_MODULEDIR "/libtavik_source.so";
    const CommandResult version = Run(command, {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(Lines(version.out).at(1), "filter module  " + module +
                                            " (version " TAVIK_VERSION
                                            ", registered at the first use)");

    const CommandResult info = Run(command, {"info", HostFixture("tone-48k-mono-64k.mp3")});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(Lines(info.err), std::vector<std::string>{"tavik: registered the filter module " +
                                                        module + " in " + m_registry});

    // The build tree's command, meeting that registration, uses it and says so.
    const CommandResult built = Run(TAVIK_COMMAND, {"info", HostFixture("tone-48k-mono-64k.mp3")});
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(Lines(built.err),
              std::vector<std::string>{"tavik: the filter class is registered to " + module +
                                       ", not to this command's module " TAVIK_MODULE_PATH "; " +
                                       module + " runs"});
}

// The audio output module lies beside the filter module. Without it, or
// without libpulse (here the module's copy with the library's name changed),
// playing aloud says so in one line and the rest works.
TEST_F(InstalledCommand, SaysWhenItsAudioOutputModuleOrLibpulseIsMissing) {
    const std::string command = m_prefix + "/bin/tavik";
    const std::string audio = m_prefix + "/" TAVIK_INSTALL_MODULEDIR "/libtavik_pulse.so";
    ASSERT_TRUE(std::filesystem::is_regular_file(audio));
    std::vector<uint8_t> withoutLibpulse = ReadBytes(audio);
    const std::string needed("libpulse.so.0\0", 14);
    const auto name =
        std::search(withoutLibpulse.begin(), withoutLibpulse.end(), needed.begin(), needed.end());
    ASSERT_NE(name, withoutLibpulse.end());
    name[7] = 'X';  // libpulsX.so.0
    const std::string fixture = HostFixture("tone-48k-mono-64k.mp3");
    const std::string hint = " \u2014 use --wav FILE or --no-decode";
    const struct {
        const char* what;
        bool present;
        std::string error;
    } cases[] = {
        {"no libpulse", true,
         "no audio output: cannot load the audio output module " + audio +
             " (libpulsX.so.0: cannot open shared object file: No such file or directory)" + hint},
        {"no module", false,
         "no audio output: the audio output module libtavik_pulse.so is not installed with "
         "the command" +
             hint},
    };
    ASSERT_EQ(Run(command, {"info", fixture}).status, 0);  // registered, so stderr is the run's
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(audio);
        if (c.present) WriteBytes(audio, withoutLibpulse);
        const CommandResult aloud = Run(command, {"play", fixture});
        EXPECT_EQ(aloud.status, 1);
        EXPECT_EQ(aloud.err, "tavik: " + fixture + ": " + c.error + "\n");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", fixture},
              {"play", "--no-decode", fixture},
              {"play", "--wav", InFolder("a.wav"), fixture}}) {
            const CommandResult run = Run(command, args);
            EXPECT_EQ(run.status, 0) << args.at(1) << ": " << run.err;
        }
    }
}

// A command copied out of the build tree, with no module beside it or in an
// installed layout, registers nothing: never the build tree's module.
TEST_F(CommandTest, ACopiedCommandTakesNoBuildTreeModule) {
    const std::string copy = InFolder("tavik");
    std::filesystem::copy_file(TAVIK_COMMAND, copy);
    const CommandResult info = RunProgram(copy, {"info", HostFixture("tone-48k-mono-64k.mp3")},
                                          m_folder.string(), Environment());
    EXPECT_EQ(info.status, 1) << info.err;
    EXPECT_NE(info.err.find("no filter module was found with the command"), std::string::npos)
        << info.err;
    EXPECT_FALSE(std::filesystem::exists(m_registry));
}

}  // namespace
}  // namespace tavik::test
