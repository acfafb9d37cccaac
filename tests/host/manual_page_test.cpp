// The manual page documents what the help texts say: every command, option
// (with its placeholder), synopsis and exit status of `tavik --help` and
// `tavik COMMAND --help`, and every environment variable the code reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arguments.h"

namespace tavik::cli {
namespace {

// Runs of blanks and line feeds as one blank.
std::string Collapsed(const std::string& text) {
    // Lets a phrase match even where the help text or the page wraps it onto another line. Blanks
    // at either end shrink to one but are not trimmed.
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The arguments of a macro line, quotes removed.
std::vector<std::string> MacroArguments(const std::string& rest) {
    // Splits at blanks outside quotes. `any` records that a quote was seen, so that an empty
    // quoted argument still counts: `"a b" c ""` gives three arguments, "a b", "c" and an empty
    // one, while repeated blanks give none.
    std::vector<std::string> args;
    std::string current;
    bool quoted = false;
    bool any = false;
    for (const char c : rest) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !current.empty()) args.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.empty()) args.push_back(current);
    return args;
}

// Marks the lines that are section headings.
const std::string kHeading = "\x01";

// The page's text as it reads, line by line: macros give their arguments
// (font-alternating ones run together, as they print), escapes their
// characters, comments nothing.
std::vector<std::string> PageLines(const std::string& roff) {
    static const std::set<std::string> kRunTogether = {"BI", "IB", "BR", "RB", "IR", "RI"};
    std::vector<std::string> lines;
    std::istringstream in(roff);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".\\\"", 0) == 0) continue;
        if (!line.empty() && line[0] == '.') {
            const std::size_t space = line.find(' ');
            // Takes the name without its dot. When no blank follows, `space` is npos and substr
            // runs to the end of the line.
            const std::string macro =
                line.substr(1, space == std::string::npos ? space : space - 1);
            const std::vector<std::string> args =
                MacroArguments(space == std::string::npos ? "" : line.substr(space + 1));
            std::string text;
            for (const std::string& arg : args) {
                // `.B one two` reads "one two", but `.BI "--name " VALUE` reads "--name VALUE"
                // because its only blank is the one inside the quotes.
                if (!text.empty() && kRunTogether.count(macro) == 0) text += ' ';
                text += arg;
            }
            // The mark keeps a heading apart from a body line with the same words, which Section
            // relies on to find where sections begin and end.
            line = macro == "SH" ? kHeading + text : text;
        }
        // Escapes are resolved after the macros, so they are handled in arguments and in plain
        // text alike: `\fB\-\-help\fR` becomes "--help". Escapes other than these two kinds stay
        // as written.
        line = std::regex_replace(line, std::regex("\\\\f[BIRP]"), "");
        line = std::regex_replace(line, std::regex("\\\\-"), "-");
        lines.push_back(line);
    }
    return lines;
}

// Loads the page afresh for each test and keeps it in two forms: separate lines, for entries that
// must stand alone within a section, and one collapsed text, for phrases that may run over a
// line's end.
class ManualPage : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ifstream in(TAVIK_MANUAL_PAGE);
        ASSERT_TRUE(in) << "cannot read " << TAVIK_MANUAL_PAGE;
        m_lines = PageLines({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
        std::string all;
        for (const std::string& line : m_lines) all += line + "\n";
        m_text = Collapsed(all);
    }

    // The lines of a section, from its .SH line to the next.
    std::vector<std::string> Section(const std::string& title) const {
        // A title that is not on the page gives an empty list, so the HasLine checks on it fail
        // rather than pass unnoticed. Only the first section with the title is taken.
        std::vector<std::string> lines;
        bool inside = false;
        for (const std::string& line : m_lines) {
            if (line == kHeading + title) {
                inside = true;
            } else if (inside && line.rfind(kHeading, 0) == 0) {
                break;
            } else if (inside) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Compares whole lines, so a status "1" is not satisfied by a line "10" or by a 1 within a
    // sentence.
    bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) const {
        return std::find(lines.begin(), lines.end(), wanted) != lines.end();
    }

    std::vector<std::string> m_lines;
    std::string m_text;  // collapsed
};

// The option and synopsis tests look only at these topics, so a new command must be added here for
// them to cover its help.
const Command kHelpTopics[] = {Command::Usage, Command::Info, Command::Play, Command::Register,
                               Command::Unregister};

TEST_F(ManualPage, NamesEveryOptionWithItsPlaceholder) {
    // A capitalised word one blank after the option is taken as its placeholder, and the two must
    // then stand together on the page: "--name VALUE" is not met by "--name" alone.
    const std::regex option("--[a-z][a-z-]*( [A-Z][A-Za-z.]*)?");
    for (const Command topic : kHelpTopics) {
        const std::string help = HelpText(topic);
        SCOPED_TRACE(help);
        int found = 0;
        for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
            ++found;
            EXPECT_NE(m_text.find(it->str()), std::string::npos) << it->str();
        }
        // A pattern that no longer fits the help's layout would match nothing and pass, so at
        // least one match is required.
        EXPECT_GT(found, 0);
    }
}

TEST_F(ManualPage, ShowsEachCommandsSynopsis) {
    for (const Command topic : kHelpTopics) {
        // The overview is not one command's help, so it is left out of the synopsis comparison.
        if (topic == Command::Usage) continue;
        const std::string help = HelpText(topic);
        // The synopsis is the first paragraph, up to the blank line, and may wrap. The 7 below is
        // the length of "Usage: ".
        const std::string usage = help.substr(0, help.find("\n\n"));
        ASSERT_EQ(usage.rfind("Usage: ", 0), 0u) << usage;
        const std::string synopsis = Collapsed(usage.substr(7));
        EXPECT_NE(m_text.find(synopsis), std::string::npos) << synopsis;
    }
}

TEST_F(ManualPage, ListsEveryCommandOfTheOverview) {
    const std::string overview = HelpText(Command::Usage);
    // Without this heading, find gives npos and substr throws, which fails the test.
    const std::string list = overview.substr(overview.find("Commands:\n"));
    // An entry has exactly two blanks before its name, so more deeply indented continuation lines
    // are not taken for commands.
    const std::regex entry("\n  ([a-z]+) ");
    int found = 0;
    for (std::sregex_iterator it(list.begin(), list.end(), entry), end; it != end; ++it) {
        ++found;
        EXPECT_NE(m_text.find("tavik " + (*it)[1].str()), std::string::npos) << (*it)[1];
    }
    EXPECT_GE(found, 5);
}

TEST_F(ManualPage, CarriesTheCommandsVersion) {
    ASSERT_FALSE(m_lines.empty());
    const auto title = std::find_if(m_lines.begin(), m_lines.end(), [](const std::string& line) {
        // The .TH macro's arguments are joined by blanks, so its line is recognised by the title
        // and section number it starts with.
        return line.rfind("TAVIK 1 ", 0) == 0;
    });
    ASSERT_NE(title, m_lines.end()) << "no .TH line";
    EXPECT_NE(title->find("tavik " TAVIK_VERSION), std::string::npos) << *title;
}

TEST_F(ManualPage, ListsEveryExitStatus) {
    // Collapsing first keeps a number next to its description. The pattern needs a lower-case word
    // after the number: "2 bad" yields 2.
    const std::string overview = Collapsed(HelpText(Command::Usage));
    const std::string statuses = overview.substr(overview.find("Exit status:"));
    const std::vector<std::string> section = Section("EXIT STATUS");
    const std::regex status("(\\d+) [a-z]");
    int found = 0;
    for (std::sregex_iterator it(statuses.begin(), statuses.end(), status), end; it != end; ++it) {
        ++found;
        EXPECT_TRUE(HasLine(section, (*it)[1].str())) << (*it)[1];
    }
    EXPECT_GE(found, 6);
}

// The environment variables that the code of the command and the layers
// below it reads by name.
std::set<std::string> VariablesReadBySources() {
    // Finds only calls with the name written as a literal in the parentheses. A variable read
    // through a constant or another function escapes this test.
    const std::regex read("(?:getenv|EnvironmentValue)\\(\"([A-Z_]+)\"\\)");
    std::set<std::string> names;
    for (const char* folder : {"host", "platform", "module", "reader", "power", "filter"}) {
        const std::filesystem::path root = std::filesystem::path(TAVIK_SOURCE_DIR) / folder;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.path().extension() != ".cpp") continue;
            std::ifstream in(entry.path());
            const std::string text{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
            for (std::sregex_iterator it(text.begin(), text.end(), read), end; it != end; ++it)
                names.insert((*it)[1]);
        }
    }
    return names;
}

// What the command reads from the environment: every variable its code
// reads, and the system bus that libsystemd finds through one.
TEST_F(ManualPage, DescribesTheEnvironmentAndTheRegistryFile) {
    const std::vector<std::string> environment = Section("ENVIRONMENT");
    std::set<std::string> names = VariablesReadBySources();
    // Guards against a search that finds too little, which would leave the loop below with hardly
    // anything to check.
    EXPECT_GE(names.size(), 4u) << "the sources were not found";
    names.insert("DBUS_SYSTEM_BUS_ADDRESS");
    for (const std::string& name : names) EXPECT_TRUE(HasLine(environment, name)) << name;
    EXPECT_TRUE(HasLine(Section("FILES"), "~/.config/tavik/registry"));
}

}  // namespace
}  // namespace tavik::cli
