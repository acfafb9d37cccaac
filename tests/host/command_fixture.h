// A private folder and platform registry for each test that runs `tavik`.
// Skips when this build has no filter module to run the command with.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_runner.h"
#include "fixture_files.h"

namespace tavik::test {

// A JSON object's keys, sorted.
std::vector<std::string> KeysOf(const nlohmann::json& object);

// The module path the registry in use holds for the filter class, or
// empty; and setting it, once the class is registered. Test paths are ASCII.
std::string RegisteredModule();
void SetRegisteredModule(const std::string& path);

class CommandTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs tavik in the test's folder with the test's registry.
    CommandResult Tavik(const std::vector<std::string>& args,
                        ErrorStream errorStream = ErrorStream::File);
    // Runs tavik as Tavik does, killed if it has not ended within a limit far
    // beyond any run's time, so that a hang fails the test instead of stalling it.
    CommandResult TavikWithinLimit(const std::vector<std::string>& args);
    // Starts tavik as Tavik does and returns at once.
    StartedProgram StartTavik(const std::vector<std::string>& args);
    // The environment Tavik runs the command with.
    std::map<std::string, std::string> Environment() const;
    // Registers the module first, so that stderr holds only what a test is about.
    void Register();
    // Runs tavik and parses its stdout as JSON.
    nlohmann::json TavikJson(const std::vector<std::string>& args, CommandResult* result = nullptr);

    std::string InFolder(const std::string& name) const { return (m_folder / name).string(); }
    std::vector<std::string> FolderNames() const;

    std::filesystem::path m_folder;
    std::string m_registry;
    // What a test adds to the environment of its runs (a sound server, say).
    std::map<std::string, std::string> m_environment;
};

}  // namespace tavik::test
