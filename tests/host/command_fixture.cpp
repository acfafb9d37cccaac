#include "command_fixture.h"

#include <algorithm>

namespace tavik::test {

void CommandTest::SetUp() {
    if (!TAVIK_HAS_FILTER_MODULE) GTEST_SKIP() << "this build has no filter module (tavik_source)";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "-" + test->name();
    for (char& c : name) {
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
    return {{"TAVIK_REGISTRY", m_registry}, {"TAVIK_DEBUG_OUTPUT", ""}};
}

CommandResult CommandTest::Tavik(const std::vector<std::string>& args, ErrorStream errorStream) {
    return RunProgram(TAVIK_COMMAND, args, m_folder.string(), Environment(), errorStream);
}

void CommandTest::Register() {
    const CommandResult result = Tavik({"register"});
    ASSERT_EQ(result.status, 0) << result.err;
}

nlohmann::json CommandTest::TavikJson(const std::vector<std::string>& args, CommandResult* result) {
    CommandResult run = Tavik(args);
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(run.out);
    } catch (const nlohmann::json::exception& e) {
        ADD_FAILURE() << "no JSON on stdout (" << e.what() << "): " << run.out << run.err;
    }
    if (result != nullptr) *result = run;
    return parsed;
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
