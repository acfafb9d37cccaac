/*
 * Gives a test a temporary folder, runs the command inside it and points the command at a registry
 * file there. SetUp picks the folder and the path; the run helpers hand both to the program
 * runner, so what Register stores is there for the test's later runs until TearDown deletes the
 * folder. The free functions make registry calls in the test process itself, so they act on
 * whatever registry that process has in use.
 */
#include "command_fixture.h"

#include <windows.h>

#include <widetext.h>

#include <algorithm>
#include <string>

#include "tavik_source_identity.h"

namespace tavik::test {

void CommandTest::SetUp() {
    // The skip returns from this SetUp alone, so a derived SetUp must ask IsSkipped() before going
    // on.
    if (!TAVIK_HAS_FILTER_MODULE) GTEST_SKIP() << "this build has no filter module (tavik_source)";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "-" + test->name();
    for (char& c : name) {
        // Parameterized tests have slashes in their names, which would split the folder name into
        // a path.
        if (c == '/') c = '-';
    }
    m_folder = NewTempFolder("tavik-" + name);
    std::filesystem::create_directories(m_folder / "registry");
    m_registry = (m_folder / "registry" / "registry").string();
}

void CommandTest::TearDown() {
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
}

std::map<std::string, std::string> CommandTest::Environment() const {
    std::map<std::string, std::string> environment = m_environment;
    // Set after the copy, so a test's own m_environment cannot redirect these two.
    environment["TAVIK_REGISTRY"] = m_registry;
    environment["TAVIK_DEBUG_OUTPUT"] = "";
    return environment;
}

CommandResult CommandTest::Tavik(const std::vector<std::string>& args, ErrorStream errorStream) {
    return RunProgram(TAVIK_COMMAND, args, m_folder.string(), Environment(), errorStream);
}

namespace {

// Far beyond the time of any run of the command, even under the sanitizers.
const int kHangLimitSeconds = 120;

}  // namespace

StartedProgram CommandTest::StartTavik(const std::vector<std::string>& args) {
    return StartProgram(TAVIK_COMMAND, args, m_folder.string(), Environment());
}

CommandResult CommandTest::TavikWithinLimit(const std::vector<std::string>& args) {
    return FinishProgram(StartTavik(args), kHangLimitSeconds);
}

void CommandTest::Register() {
    const CommandResult result = Tavik({"register"});
    // A failed ASSERT returns from this helper alone; the calling test goes on.
    ASSERT_EQ(result.status, 0) << result.err;
}

nlohmann::json CommandTest::TavikJson(const std::vector<std::string>& args, CommandResult* result) {
    CommandResult run = Tavik(args);
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(run.out);
    } catch (const nlohmann::json::exception& e) {
        // Not fatal: the caller gets a null value, and the run's status and output too if it asked
        // for them.
        ADD_FAILURE() << "no JSON on stdout (" << e.what() << "): " << run.out << run.err;
    }
    if (result != nullptr) *result = run;
    return parsed;
}

namespace {

const std::u16string kServerKeyText =
    std::u16string(kKestrowTavikSourceClassKey) + W("\\InprocServer32");
// Points into kServerKeyText, so it has to be initialized after it.
const char16_t* const kServerKey = kServerKeyText.c_str();

}  // namespace

void SetRegisteredModule(const std::string& path) {
    const std::u16string wide(path.begin(), path.end());
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: a 10-character path gives 22.
    EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                             static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

std::string RegisteredModule() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "";
    char16_t text[1024] = {};
    // Two of the 2048 bytes are held back, so the zeroed last element ends the text even if the
    // stored value has no terminator.
    DWORD bytes = sizeof text - sizeof text[0];
    const LSTATUS status =
        RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return "";
    std::u16string wide(text);
    return std::string(wide.begin(), wide.end());
}

std::vector<std::string> KeysOf(const nlohmann::json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<std::string> CommandTest::FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
        if (entry.path().filename() != "registry") names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tavik::test
