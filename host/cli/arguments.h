// The command line of `tavik`: which command, its files and its options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavik::cli {

enum class Command { Usage, Version, Help, Info, Play, Register, Unregister };

struct Options {
    Command command = Command::Usage;
    // For Help: the command whose help is asked for (Usage for the overview).
    Command helpFor = Command::Usage;
    std::vector<std::string> files;
    bool json = false;
    bool log = false;
    std::optional<int64_t> start;  // 100-ns units
    bool ringtone = false;
    bool exact = false;  // --exact: the ExactLayout setting for this run
    std::string out;
    std::string wav;
    bool noDecode = false;
    bool audio = false;  // --audio: played aloud even with the options that write files
};

// Whether `play` plays aloud: by default, but not for the runs that write
// or count at full speed (--out, --wav, --no-decode) unless --audio says so.
bool PlaysAloud(const Options& options);

struct ParsedArguments {
    Options options;
    // Empty when the line is valid; else the complaint, without "tavik: ".
    std::string error;
};

// `args` without the program's name.
ParsedArguments ParseArguments(const std::vector<std::string>& args);

// The command's name as typed.
const char* CommandName(Command command);

// The help text of a command, or of the whole tool for Usage.
std::string HelpText(Command command);

}  // namespace tavik::cli
