/*
 * Turns the words after the program's name into an Options value or one complaint, and holds the
 * command names and help texts. ParseArguments runs a Parser once. It walks the words left to
 * right, filling in options, command and files, and then checks the whole combination, because an
 * option may stand before the command it belongs to. The first complaint ends the work, so options
 * returned beside a non-empty error may be only partly filled in. A new option needs a branch in
 * the parser, a row in the owners' table if some commands refuse it, and its help text.
 */
#include "arguments.h"

#include "time_text.h"

namespace tavik::cli {
namespace {

struct CommandEntry {
    const char* name;
    Command command;
};

// Read both ways, from typed word to command and back. Usage and Version have no row, so the word
// "version" is an unknown command, while --version and -V work as options.
const CommandEntry kCommands[] = {
    {"info", Command::Info},         {"play", Command::Play},
    {"register", Command::Register}, {"unregister", Command::Unregister},
    {"help", Command::Help},
};

// Matches the whole name in exact case; "Play" finds nothing.
std::optional<Command> FindCommand(const std::string& name) {
    for (const CommandEntry& entry : kCommands) {
        if (name == entry.name) return entry.command;
    }
    return std::nullopt;
}

// The options that only some commands take, and the commands that take them.
struct OwnedOption {
    // Spelled as the parser records it, dashes included, since the two are compared as text.
    const char* name;
    // In the order in which the complaint lists them.
    std::vector<Command> owners;
};

// An option without a row, such as --log, is accepted with every command. When several options are
// misplaced, the order of the rows decides which one is reported, not the order typed.
const OwnedOption kOwnedOptions[] = {
    {"--json", {Command::Info, Command::Play}},
    {"--start", {Command::Play}},
    {"--ringtone", {Command::Play}},
    {"--exact", {Command::Info, Command::Play}},
    {"--out", {Command::Play}},
    {"--wav", {Command::Play}},
    {"--no-decode", {Command::Play}},
    {"--audio", {Command::Play}},
};

// The state of one parse. The words are held by reference and must outlive the parser. Run is
// meant for a single call, because the recorded names and the help and version flags are not
// reset.
class Parser {
  public:
    explicit Parser(const std::vector<std::string>& args) : m_args(args) {}

    ParsedArguments Run() {
        ParsedArguments parsed;
        // The other methods write through this pointer into the local result, so it must be set
        // before Parse and is good only until Run returns.
        m_options = &parsed.options;
        parsed.error = Parse();
        return parsed;
    }

  private:
    std::string Parse() {
        bool optionsEnded = false;
        bool commandSeen = false;
        // The loop has no step of its own: m_next moves past each word as it is read, and Option
        // moves it once more when it takes the following word as a value.
        for (m_next = 0; m_next < m_args.size();) {
            const std::string arg = m_args[m_next++];
            // The first "--" is dropped and ends the options; a second one is an ordinary word. So
            // "play -- --help" plays a file named --help, and the command itself may also come
            // after the "--".
            if (!optionsEnded && arg == "--") {
                optionsEnded = true;
            } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
                // A lone "-" is too short for this branch and counts as a plain word, which lets
                // Check answer it as a file with a message about standard input.
                if (std::string error = Option(arg, commandSeen); !error.empty()) return error;
            } else if (!commandSeen) {
                const auto command = FindCommand(arg);
                if (!command) return "unknown command '" + arg + "'";
                commandSeen = true;
                if (m_options->command == Command::Usage) m_options->command = *command;
            } else {
                m_options->files.push_back(arg);
            }
        }
        return Check();
    }

    // Takes one option word and returns the complaint, or an empty string when it was accepted.
    // Whether the command allows the option is left to Check.
    std::string Option(const std::string& arg, bool commandSeen) {
        // Only the first '=' splits, so --out=a=b.mp3 gives the name --out and the value a=b.mp3.
        // Without one, substr up to npos keeps the whole word.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        // The optional tells "--out=" (a value that is empty) from "--out" (no value yet); only
        // the second form takes the next word.
        std::optional<std::string> inlineValue;
        if (equals != std::string::npos) inlineValue = arg.substr(equals + 1);
        // Before the command word has been read there is no name to put in front of a complaint.
        const std::string where =
            commandSeen ? std::string(CommandName(m_options->command)) + ": " : "";

        if (name == "--help" || name == "-h") {
            m_helpAsked = true;
        } else if (name == "--version" || name == "-V") {
            m_versionAsked = true;
        } else if (name == "--json") {
            m_options->json = true;
        } else if (name == "--log") {
            m_options->log = true;
        } else if (name == "--ringtone") {
            m_options->ringtone = true;
        } else if (name == "--exact") {
            m_options->exact = true;
        } else if (name == "--no-decode") {
            m_options->noDecode = true;
        } else if (name == "--audio") {
            m_options->audio = true;
        } else if (name == "--start" || name == "--out" || name == "--wav") {
            std::string value;
            if (inlineValue) {
                value = *inlineValue;
            } else if (m_next < m_args.size()) {
                // The next word is taken whatever it looks like: "--out -" names standard output,
                // and "--out --json" names a file called --json.
                value = m_args[m_next++];
            } else {
                return where + name + " needs a value";
            }
            return Valued(name, value, where);
        } else {
            return where + "unknown option '" + arg + "'";
        }
        // Only flags get here, as options with a value have returned above. --json=1 is refused at
        // this point, with the field already set.
        if (inlineValue) return where + name + " takes no value";
        // Recorded for MisplacedOption, which can judge it only once the command is known. A
        // repeated flag is harmless and is recorded again.
        m_given.push_back(name);
        return "";
    }

    std::string Valued(const std::string& name, const std::string& value,
                       const std::string& where) {
        // Unlike flags, an option with a value may come only once; otherwise the second value
        // would silently replace the first.
        for (const std::string& given : m_given) {
            if (given == name) return where + name + " given twice";
        }
        m_given.push_back(name);
        if (name == "--start") {
            // The result is in 100-ns units: 1:30 is 90 seconds, or 900,000,000 units. An empty
            // value also goes to ParseTimeText, since the file name test below is for --out and
            // --wav.
            m_options->start = ParseTimeText(value);
            if (!m_options->start) {
                return where + "--start wants seconds (90, 90.5), m:ss or h:mm:ss, not '" + value +
                       "'";
            }
        } else if (value.empty()) {
            return where + name + " needs a file name";
        } else {
            (name == "--out" ? m_options->out : m_options->wav) = value;
        }
        return "";
    }

    bool Given(const char* name) const {
        for (const std::string& given : m_given) {
            if (given == name) return true;
        }
        return false;
    }

    // An option given to a command that does not take it, named with the commands that do.
    std::string MisplacedOption() const {
        // Goes through the table rather than the typed words. For "register --json" the first row
        // matches, Register is not among its owners, and the complaint reads "register: --json is
        // an option of info and play".
        for (const OwnedOption& option : kOwnedOptions) {
            if (!Given(option.name)) continue;
            std::string owners;
            bool taken = false;
            for (size_t i = 0; i < option.owners.size(); ++i) {
                taken = taken || option.owners[i] == m_options->command;
                // Joins the names with commas and puts "and" before the last; a single owner gets
                // no separator.
                if (i > 0) owners += i + 1 == option.owners.size() ? " and " : ", ";
                owners += CommandName(option.owners[i]);
            }
            if (!taken) {
                return std::string(CommandName(m_options->command)) + ": " + option.name +
                       " is an option of " + owners;
            }
        }
        return "";
    }

    // Judges the finished line. The order matters: help and version answer before the checks that
    // would refuse an incomplete or mixed line, and the checks on files rely on the command being
    // known.
    std::string Check() {
        Options& options = *m_options;
        const bool helpCommand = options.command == Command::Help;
        // "play --help" becomes Help about Play even without a file or with misplaced options.
        // Without a command, helpFor stays Usage, which selects the general text. Complaints found
        // while reading the words still come first.
        if (m_helpAsked && !helpCommand) {
            options.helpFor = options.command;
            options.command = Command::Help;
            options.files.clear();
            return "";
        }
        if (helpCommand) {
            if (options.files.size() > 1) return "help: one command at a time";
            // The topic was collected as a file, being the second plain word. Without one, helpFor
            // keeps Usage; "help help" is refused as an unknown command.
            if (options.files.size() == 1) {
                const auto topic = FindCommand(options.files[0]);
                if (!topic || *topic == Command::Help) {
                    return "help: unknown command '" + options.files[0] + "'";
                }
                options.helpFor = *topic;
            }
            options.files.clear();
            return "";
        }
        // Comes before the test for a missing command, so that "tavik --version" is valid. When
        // both are asked for, help wins.
        if (m_versionAsked) {
            options.command = Command::Version;
            return "";
        }
        if (options.command == Command::Usage) return "no command given";
        const char* name = CommandName(options.command);
        if (std::string error = MisplacedOption(); !error.empty()) return error;
        const bool registration =
            options.command == Command::Register || options.command == Command::Unregister;
        if (registration && !options.files.empty()) return std::string(name) + ": takes no file";
        if (options.command == Command::Info && options.files.empty()) return "info: no file given";
        // Runs before play counts its files, so "play - a.mp3" gets this message and not the one
        // about the number of files.
        for (const std::string& file : options.files) {
            if (file == "-") {
                return std::string(name) +
                       ": reading standard input is not supported: the filter needs a seekable "
                       "file";
            }
        }
        if (options.command == Command::Play) {
            if (options.files.size() != 1) {
                return options.files.empty() ? "play: no file given"
                                             : "play: one file at a time, " +
                                                   std::to_string(options.files.size()) + " given";
            }
            // --no-decode excludes what needs decoded audio, sound and --wav; --out stays allowed
            // with it, as it writes the compressed bytes.
            if (options.noDecode && options.audio) {
                return "play: --audio and --no-decode do not go together: nothing is decoded";
            }
            if (options.noDecode && !options.wav.empty()) {
                return "play: --wav and --no-decode do not go together: nothing is decoded";
            }
            // Compares the names as typed, so "-" given for both is refused too. Both being empty
            // is the ordinary case and passes.
            if (!options.out.empty() && options.out == options.wav) {
                return "play: --out and --wav name the same file";
            }
        }
        return "";
    }

    const std::vector<std::string>& m_args;
    size_t m_next = 0;
    Options* m_options = nullptr;
    // Option names without their values, in the order typed.
    std::vector<std::string> m_given;
    bool m_helpAsked = false;
    bool m_versionAsked = false;
};

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& args) {
    return Parser(args).Run();
}

bool PlaysAloud(const Options& options) {
    return options.audio || (options.out.empty() && options.wav.empty() && !options.noDecode);
}

const char* CommandName(Command command) {
    for (const CommandEntry& entry : kCommands) {
        if (entry.command == command) return entry.name;
    }
    // Usage and Version end here, having no row in the table.
    return "tavik";
}

std::string HelpText(Command command) {
    switch (command) {
        case Command::Info:
            return "Usage: tavik info [--exact] [--json] [--log] FILE...\n"
                   "\n"
                   "Loads each file into the Kestrow Tavik Source Filter, connects its pin to a\n"
                   "frame sink and shows the load result, duration and stop position (m:ss.mmm\n"
                   "and the filter's 100-ns units; in JSON also as seconds), seeking\n"
                   "capabilities, the media type with its format block, the negotiated sample\n"
                   "size and allocator buffers, and the five tag properties.\n"
                   "\n"
                   "  --exact  the file's layout read exactly (ExactLayout) for this run\n"
                   "  --json   one JSON array on stdout, one object per file\n"
                   "  --log    the filter's diagnostic lines on stderr as they come\n"
                   "\n"
                   "A file that fails is reported on stderr and the next one follows.\n";
        case Command::Play:
            return "Usage: tavik play FILE [--start TIME] [--ringtone] [--exact]\n"
                   "                       [--out FRAMES.mp3] [--wav PCM.wav] [--no-decode]\n"
                   "                       [--audio] [--json] [--log]\n"
                   "\n"
                   "Plays the file through the filter aloud, in real time, through the sound\n"
                   "server (PulseAudio or PipeWire), the audio renderer being the graph's\n"
                   "clock. With --out, --wav or --no-decode it runs as fast as the data flows\n"
                   "instead, into the libmpg123 decoding renderer (or the frame sink alone),\n"
                   "silently unless --audio is given. It reports samples, bytes, frames per\n"
                   "sample, how the stream ended, the decoded PCM, time and throughput.\n"
                   "\n"
                   "  --start TIME      seek there through the graph before running: seconds\n"
                   "                    (90, 90.5), m:ss or h:mm:ss; from the end on, nothing\n"
                   "                    plays and a warning says so\n"
                   "  --ringtone        one frame per sample (LoadByRingTone) for this run\n"
                   "  --exact           the file's layout read exactly (ExactLayout) for this\n"
                   "                    run\n"
                   "  --out FRAMES.mp3  write the compressed bytes exactly as delivered\n"
                   "  --wav PCM.wav     write the decoded audio as 16-bit PCM\n"
                   "  --no-decode       the frame sink only, no decoder\n"
                   "  --audio           play aloud even with --out or --wav\n"
                   "  --json            one JSON object on stdout\n"
                   "  --log             the filter's diagnostic lines on stderr as they come\n"
                   "\n"
                   "Output files appear only when the stream completed, and through a link\n"
                   "replace the file it points to; pipes, terminals and devices are written as\n"
                   "the stream plays. - (or /dev/stdout) for --out or --wav is standard output,\n"
                   "and the summary then goes to stderr.\n"
                   "\n"
                   "Keys while playing aloud on a terminal: space pause/resume, Left/Right\n"
                   "10 s back/forward, Down/Up 60 s back/forward, Home the start, q quit.\n"
                   "Without a sound server, playing aloud fails (status 1) and nothing plays.\n";
        case Command::Register:
            return "Usage: tavik register [--log]\n"
                   "\n"
                   "Registers the filter module built with this command (DllRegisterServer)\n"
                   "in the user's platform registry and names the module and the registry\n"
                   "file.\n";
        case Command::Unregister:
            return "Usage: tavik unregister [--log]\n"
                   "\n"
                   "Removes the filter class from the user's platform registry\n"
                   "(DllUnregisterServer) and names the module that was registered, whichever\n"
                   "it was, and the registry file; when the class was not registered, it\n"
                   "says so and changes nothing.\n";
        // Usage, Version and Help share the general text.
        default:
            return "Usage: tavik COMMAND [OPTIONS]\n"
                   "\n"
                   "Loads, inspects and plays MPEG audio files through the Kestrow Tavik Source\n"
                   "Filter, as a media player's filter graph would.\n"
                   "\n"
                   "Commands:\n"
                   "  info FILE...   what the filter makes of each file\n"
                   "  play FILE      play the file aloud through the filter\n"
                   "  register       register the filter module\n"
                   "  unregister     remove the filter's registration\n"
                   "  help COMMAND   the help of a command (as does COMMAND --help)\n"
                   "\n"
                   "  --version      the version of tavik\n"
                   "\n"
                   "Exit status: 0 success, 1 failure of the tool or its output files,\n"
                   "2 usage error, 3 a file could not be loaded, 4 a stream failed while\n"
                   "playing, 130 interrupted (Ctrl-C), 129, 131 and 143 ended by SIGHUP,\n"
                   "SIGQUIT and SIGTERM, 141 its output pipe was closed.\n";
    }
}

}  // namespace tavik::cli
