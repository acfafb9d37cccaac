// Which filter module runs and where its registration goes: `--version`, a
// registry naming another module, and registry files that cannot be written,
// cannot be read or are damaged, each run as a user runs the command.
#include <filesystem>

#include "command_fixture.h"
#include "pal/registry_store.h"

namespace tavik::test {
namespace {

const std::string kBuiltModule = TAVIK_MODULE_PATH;

std::string Tone() {
    return HostFixture("tone-48k-mono-64k.mp3");
}

std::string FileText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

TEST_F(CommandTest, VersionNamesTheModuleItActivatesAndTheRegistryFile) {
    const std::string head =
        "tavik " TAVIK_VERSION "\nfilter module  " + kBuiltModule + " (version " TAVIK_VERSION ", ";
    const std::string tail = ")\nregistry file  " + m_registry + "\n";
    const CommandResult before = Tavik({"--version"});
    EXPECT_EQ(before.status, 0);
    EXPECT_EQ(before.out, head + "registered at the first use" + tail);
    EXPECT_EQ(before.err, "");
    EXPECT_FALSE(std::filesystem::exists(m_registry)) << "--version registers nothing";

    Register();
    const CommandResult after = Tavik({"--version"});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out, head + "registered" + tail);
    EXPECT_EQ(after.err, "");
}

// The registered module runs, and the command says once that it is not its own.
TEST_F(CommandTest, AnotherRegisteredModuleRunsAndIsNamedOnce) {
    Register();
    const std::string other = TAVIK_UNSTAMPED_MODULE_PATH;
    pal::registry::UseFile(m_registry);
    SetRegisteredModule(other);
    pal::registry::UseMemory();
    const std::string note = "tavik: the filter class is registered to " + other +
                             ", not to this command's module " + kBuiltModule + "; " + other +
                             " runs";

    const CommandResult info = Tavik({"info", Tone(), Tone()});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(Lines(info.err), std::vector<std::string>{note});
    const CommandResult version = Tavik({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(Lines(version.out).at(1),
              "filter module  " + other +
                  " (version unknown, registered in place of this command's module " +
                  kBuiltModule + ")");
    EXPECT_EQ(version.err, "");

    pal::registry::UseFile(m_registry);
    EXPECT_EQ(RegisteredModule(), other) << "the registration stays the user's";
    pal::registry::UseMemory();
}

// `unregister` names the registration it removes, whichever module that
// was, and says so when there was none; the registry is left without the class.
TEST_F(CommandTest, UnregisterNamesTheRegistrationItRemoves) {
    const std::string other = TAVIK_UNSTAMPED_MODULE_PATH;
    const struct {
        const char* what;
        std::string registered;  // empty: the class is not registered
        std::string line;
    } cases[] = {
        {"none", "",
         "the filter class is not registered in " + m_registry + ": nothing to unregister"},
        {"its own", kBuiltModule,
         "unregistered the filter module " + kBuiltModule + " from " + m_registry},
        {"another", other, "unregistered the filter module " + other + " from " + m_registry},
        {"a module that is gone", InFolder("gone/libtavik_source.so"),
         "unregistered the filter module " + InFolder("gone/libtavik_source.so") + " from " +
             m_registry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.registered.empty()) {
            Register();
            pal::registry::UseFile(m_registry);
            SetRegisteredModule(c.registered);
            pal::registry::UseMemory();
        }
        const CommandResult result = Tavik({"unregister"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.line + "\n");
        EXPECT_EQ(result.err, "");
        if (c.registered.empty()) {
            EXPECT_FALSE(std::filesystem::exists(m_registry)) << "nothing to write";
            continue;
        }
        pal::registry::UseFile(m_registry);
        EXPECT_EQ(RegisteredModule(), "");
        pal::registry::UseMemory();
    }
}

// Many first runs at once on one new registry file: each finds the class
// unregistered, one registers it and says so, and the others use that
// registration without a word.
TEST_F(CommandTest, OfManyFirstRunsAtOnceOnlyTheOneThatRegistersSaysSo) {
    const int kRuns = 48;
    std::vector<StartedProgram> runs;
    for (int i = 0; i < kRuns; ++i) {
        // Each in a folder of its own, where its output files go.
        const std::string folder = InFolder("run-" + std::to_string(i));
        std::filesystem::create_directory(folder);
        runs.push_back(StartProgram(TAVIK_COMMAND, {"info", Tone()}, folder, Environment()));
    }
    const std::string said =
        "tavik: registered the filter module " + kBuiltModule + " in " + m_registry;
    int saying = 0;
    for (const StartedProgram& run : runs) {
        const CommandResult result = FinishProgram(run, 600);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, 0) << result.err;
        for (const std::string& line : Lines(result.err)) {
            if (line == said) {
                ++saying;
            } else {
                ADD_FAILURE() << line;
            }
        }
    }
    EXPECT_EQ(saying, 1);
    pal::registry::UseFile(m_registry);
    EXPECT_EQ(RegisteredModule(), kBuiltModule);
    pal::registry::UseMemory();
}

// A registry file that cannot take the registration: the run registers in
// memory, with one line saying so, keeps the settings the file holds, and
// writes nothing.
TEST_F(CommandTest, ARegistryThatCannotBeWrittenTakesTheRegistrationInMemory) {
    const std::string userSettings =
        "[HKEY_CURRENT_USER\\Software\\Kestrow\\RingTone]\n\"LoadByRingTone\"=dword:00000001\n";
    struct Case {
        const char* what;
        std::string file;                                // the registry file the run uses
        std::map<std::string, std::string> environment;  // what the run changes
        bool settings;                                   // the file exists with the user's settings
    };
    const Case cases[] = {
        {"its folder is a file",
         InFolder("notes.txt/registry"),
         {{"TAVIK_REGISTRY", InFolder("notes.txt/registry")}},
         false},
        {"no home folder can be made",
         "/proc/self/missing-home/.config/tavik/registry",
         {{"TAVIK_REGISTRY", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", "/proc/self/missing-home"}},
         false},
        {"its lock cannot be made", m_registry, {}, true},
    };
    WriteBytes(InFolder("notes.txt"), {'n', 'o', 't', 'e', 's'});
    WriteBytes(m_registry, {userSettings.begin(), userSettings.end()});
    std::filesystem::create_directory(m_registry + ".lock");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> environment = Environment();
        for (const auto& [name, value] : c.environment) environment[name] = value;
        const CommandResult play =
            RunProgram(TAVIK_COMMAND, {"play", Tone(), "--no-decode", "--json"}, m_folder.string(),
                       environment);
        EXPECT_EQ(play.status, 0) << play.err;
        EXPECT_EQ(Lines(play.err),
                  std::vector<std::string>{"tavik: registered the filter module " + kBuiltModule +
                                           " in memory for this run (the registry file " + c.file +
                                           ": the registry cannot be written)"});
        const nlohmann::json summary = nlohmann::json::parse(play.out, nullptr, false);
        ASSERT_TRUE(summary.is_object()) << play.out;
        EXPECT_EQ(summary.at("frames_per_sample").at("max"), c.settings ? 1 : 5)
            << "the file's own settings hold for the run";
    }
    EXPECT_EQ(FileText(m_registry), userSettings);
    EXPECT_FALSE(std::filesystem::exists("/proc/self/missing-home"));
}

// A registry file that cannot be used is named, with its first bad line when
// it is damaged; the run goes on in memory and the file is never written.
TEST_F(CommandTest, AnUnusableRegistryFileIsNamedAndNeverWritten) {
    struct Case {
        const char* what;
        std::string text;  // empty: the registry file is a folder
        std::string why;   // in the stderr line
        std::string note;  // in --version's registry line
    };
    const Case cases[] = {
        {"damaged", "; mine\n[HKEY_CURRENT_USER\\Software]\n\"LoadByRingTone\"=dword:1\n",
         " is damaged at line 3 and is left as it is", "damaged at line 3, left as it is"},
        {"a folder", "", " cannot be read (read error)", "cannot be read: read error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_registry);
        if (c.text.empty()) {
            std::filesystem::create_directory(m_registry);
        } else {
            WriteBytes(m_registry, {c.text.begin(), c.text.end()});
        }
        const std::string named = "tavik: the registry file " + m_registry + c.why +
                                  "; this run keeps the registry in memory";

        const CommandResult info = Tavik({"info", Tone()});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(Lines(info.err),
                  (std::vector<std::string>{named, "tavik: registered the filter module " +
                                                       kBuiltModule + " in memory for this run"}));
        const CommandResult version = Tavik({"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(Lines(version.out).at(2), "registry file  " + m_registry + " (" + c.note +
                                                "; the registry is in memory for this run)");
        EXPECT_EQ(Lines(version.err), std::vector<std::string>{named});
        if (!c.text.empty()) {
            const CommandResult registered = Tavik({"register"});
            EXPECT_EQ(registered.status, 1);
            EXPECT_EQ(registered.err, "tavik: register: cannot register the filter module " +
                                          kBuiltModule + " in " + m_registry +
                                          ": the file is damaged at line 3 and is left as it is "
                                          "(0x800703F1)\n");
            EXPECT_EQ(FileText(m_registry), c.text);
        }
    }
}

}  // namespace
}  // namespace tavik::test
