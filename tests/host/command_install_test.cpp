// The installed command: `cmake --install` of this build into a folder of
// the test's own, run from there as a user runs it from the PATH.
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
