// The command line, parsed in the process: which arguments run the program and with what
// options, which end it at once with which status and which one line; and that every
// option of the table is in the help text and in the manual page, and nothing more.

#include "lifetime/options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_config.h"
#include "values/values.h"

namespace {

using lifetime::CommandLine;
using lifetime::Options;
using lifetime::ValueCommand;

// A pipe that collects what is written into it.
class Capture {
  public:
    // Both ends are non-blocking because the object itself holds the write end: a read of an empty
    // pipe would otherwise wait for ever in Text(). It also means that a write into a full pipe
    // fails instead of hanging the test, which has no second thread to drain it.
    Capture() {
        if (pipe2(fds_.data(), O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe");
    }
    ~Capture() {
        close(fds_[0]);
        close(fds_[1]);
    }
    // A copy would hold the same two descriptors and close them a second time, by then perhaps
    // numbers of some other open file.
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    int WriteEnd() const { return fds_[1]; }
    // Takes the text out of the pipe although the method is const, so a second call returns just
    // what was written since the first.
    std::string Text() const {
        std::string text;
        std::array<char, 4096> buffer{};
        ssize_t got;
        // With the write end still open there is no end of file; the loop stops when the empty
        // non-blocking pipe makes read return -1. A pipe that nothing was written to gives an
        // empty string.
        while ((got = read(fds_[0], buffer.data(), buffer.size())) > 0)
            text.append(buffer.data(), static_cast<std::size_t>(got));
        return text;
    }

  private:
    // Index 0 is the read end and index 1 the write end, the order in which pipe2 fills them.
    std::array<int, 2> fds_{};
};

// What one parse leaves behind: its result, and the text it sent to each of the two output
// descriptors.
struct Parsed {
    CommandLine commandLine;
    std::string out;
    std::string err;
};

// Runs the parser on an argument vector laid out as main gets one, with the program name first and
// both outputs caught in pipes. The pipes are read after the parser returns, so all it writes to
// one of them must fit in the pipe's buffer.
Parsed Parse(const std::vector<std::string>& arguments, bool windowBuiltIn) {
    std::vector<std::string> words = {"saveeditor"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers are taken once `words` is complete: growing that vector later could move the
    // strings, and a short string keeps its characters inside the object, so its pointer would
    // dangle.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // The closing null that main's argv has too. It is not counted: the parser is given
    // words.size() entries, so for one argument the length is 2 while the vector holds 3 pointers.
    argv.push_back(nullptr);
    const Capture out;
    const Capture err;
    Parsed parsed;
    parsed.commandLine = lifetime::ParseCommandLine(
        {argv.data(), words.size()}, {out.WriteEnd(), err.WriteEnd()}, windowBuiltIn);
    parsed.out = out.Text();
    parsed.err = err.Text();
    return parsed;
}

// Puts a space before each argument, so the trace reads "arguments: --window --scale 3", and plain
// "arguments:" for an empty command line.
std::string Joined(const std::vector<std::string>& arguments) {
    std::string joined;
    for (const std::string& argument : arguments)
        joined += " " + argument;
    return joined;
}

// Built from the build's own version macro, so a new version number needs no change in the tests.
const std::string kVersionLine = std::string("saveeditor ") + SAVEEDITOR_VERSION + "\n";

// A command line that must let the program run, with the build it is parsed for and the options it
// must give. A field left out of `expected` stands for its default in Options.
struct RunCase {
    std::vector<std::string> arguments;
    bool windowBuiltIn;
    Options expected;
};

// Checks the display, backup and save options; those of the value commands have a table of their
// own in the ValueCommands test.
TEST(CommandLine, ArgumentsThatRunTheProgram) {
    const Options window{.window = true};
    // Rows with a window option need `true` as the second member, or the parser refuses them. A
    // repeated option takes its last value, and "05" is read as decimal: "--scale 2 --scale 05"
    // gives 5. Long names may be cut short, as in "--win" or "--sc=4". After "--" even "--help" is
    // a save.
    const std::vector<RunCase> cases = {
        {{}, false, {}},
        {{}, true, {}},
        {{"--"}, false, {}},
        {{"--window"}, true, window},
        {{"--window", "--scale", "3"}, true, {.window = true, .scale = 3}},
        {{"--scale=32", "--window"}, true, {.window = true, .scale = 32}},
        {{"--fullscreen", "--window", "--scale", "1"},
         true,
         {.window = true, .scale = 1, .fullscreen = true}},
        {{"--window", "--scale", "2", "--scale", "05"}, true, {.window = true, .scale = 5}},
        {{"--win", "--full", "--sc=4"}, true, {.window = true, .scale = 4, .fullscreen = true}},
        {{"--no-backup"}, false, {.backup = false}},
        {{"--no-b", "--window"}, true, {.window = true, .backup = false}},
        // The save, or its folder: after the options, whatever it looks like.
        {{"quorv2.sav"}, false, {.save = "quorv2.sav"}},
        {{"--window", "/games/q2/"}, true, {.window = true, .save = "/games/q2/"}},
        {{"--no-backup", "--", "--help"}, false, {.backup = false, .save = "--help"}},
        {{"-"}, false, {.save = "-"}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE("arguments:" + Joined(c.arguments));
        const Parsed parsed = Parse(c.arguments, c.windowBuiltIn);
        // An empty status means that the program goes on; a value would be the status to end with.
        EXPECT_FALSE(parsed.commandLine.exitStatus.has_value());
        EXPECT_EQ(parsed.commandLine.options.window, c.expected.window);
        EXPECT_EQ(parsed.commandLine.options.scale, c.expected.scale);
        EXPECT_EQ(parsed.commandLine.options.fullscreen, c.expected.fullscreen);
        EXPECT_EQ(parsed.commandLine.options.backup, c.expected.backup);
        EXPECT_EQ(parsed.commandLine.options.save, c.expected.save);
        // A command line that is accepted must also be silent on both outputs.
        EXPECT_EQ(parsed.out, "");
        EXPECT_EQ(parsed.err, "");
    }
}

// A command line that ends the program, used by two tests. The "<help>" mark is replaced by the
// real text in ArgumentsThatEndAtOnce alone; ValueCommandMistakes compares `out` as it stands.
struct EndCase {
    std::vector<std::string> arguments;
    int status;
    std::string out;  // exactly; "<help>" for the help text
    std::string err;  // exactly
};

TEST(CommandLine, ArgumentsThatEndAtOnce) {
    const std::string seeHelp = "; try 'saveeditor --help'\n";
    // Each row is run for both kinds of build, so its outcome must not depend on the window
    // display. Thus "--window --scale" must report the missing value even where there is no
    // window. Some literals are split, as in "\x9B" "2J", because a hex escape takes in all hex
    // digits that follow and would swallow the 2.
    const std::vector<EndCase> cases = {
        {{"--help"}, 0, "<help>", ""},
        {{"-h"}, 0, "<help>", ""},
        {{"--he"}, 0, "<help>", ""},
        {{"--version"}, 0, kVersionLine, ""},
        {{"-V"}, 0, kVersionLine, ""},
        // The first of --help, --version and a mistake decides.
        {{"-hV"}, 0, "<help>", ""},
        {{"--version", "--bogus"}, 0, kVersionLine, ""},
        {{"--bogus", "--help"}, 2, "", "saveeditor: unknown option '--bogus'" + seeHelp},
        {{"--bogus=1"}, 2, "", "saveeditor: unknown option '--bogus'" + seeHelp},
        {{"-x"}, 2, "", "saveeditor: unknown option '-x'" + seeHelp},
        {{"-v"}, 2, "", "saveeditor: unknown option '-v'" + seeHelp},
        {{"--help=yes"}, 2, "", "saveeditor: option '--help' takes no value" + seeHelp},
        {{"--window=1"}, 2, "", "saveeditor: option '--window' takes no value" + seeHelp},
        {{"--window", "--scale"}, 2, "", "saveeditor: option '--scale' needs a value" + seeHelp},
        // Not a permutation: the options after the save are not taken.
        {{"x", "--version"},
         2,
         "",
         "saveeditor: unexpected argument '--version' after the save 'x' (the options come "
         "first, and one save at most)" +
             seeHelp},
        {{"a.sav", "b.sav"},
         2,
         "",
         "saveeditor: unexpected argument 'b.sav' after the save 'a.sav' (the options come "
         "first, and one save at most)" +
             seeHelp},
        // Control characters reach the terminal as numbers, never as commands; a letter
        // outside ASCII as itself.
        {{"--\x1B]0;x\x07"}, 2, "", "saveeditor: unknown option '--\\x1b]0;x\\x07'" + seeHelp},
        {{"--\xC2\x9B"
          "2J"},
         2,
         "",
         "saveeditor: unknown option '--\\xc2\\x9b2J'" + seeHelp},
        {{"--\x9B"
          "2J"},
         2,
         "",
         "saveeditor: unknown option '--\\x9b2J'" + seeHelp},
        {{"--caf\xC3\xA9\x7F"}, 2, "", "saveeditor: unknown option '--caf\xC3\xA9\\x7f'" + seeHelp},
        {{"a", "b\nc"},
         2,
         "",
         "saveeditor: unexpected argument 'b\\x0ac' after the save 'a' (the options come first, "
         "and one save at most)" +
             seeHelp},
        {{"--scale", "2"},
         2,
         "",
         "saveeditor: option '--scale' works only with '--window'" + seeHelp},
        {{"--fullscreen"},
         2,
         "",
         "saveeditor: option '--fullscreen' works only with '--window'" + seeHelp},
    };
    // The parser gets the kind of build as an argument, so one test binary can check both.
    for (const bool windowBuiltIn : {false, true}) {
        for (const EndCase& c : cases) {
            SCOPED_TRACE("arguments:" + Joined(c.arguments) +
                         (windowBuiltIn ? " (window built in)" : ""));
            const Parsed parsed = Parse(c.arguments, windowBuiltIn);
            // The status is optional, and an empty one equals no number, so a command line that
            // wrongly runs on fails here.
            EXPECT_EQ(parsed.commandLine.exitStatus, c.status);
            EXPECT_EQ(parsed.out, c.out == "<help>" ? std::string(lifetime::HelpText()) : c.out);
            EXPECT_EQ(parsed.err, c.err);
        }
    }
}

// A command line with a value command and what must come of it. Values are given by their index,
// not by name: "char-1" is 4 and "level-zold" is 15.
struct CommandCase {
    std::vector<std::string> arguments;
    ValueCommand command;
    std::vector<std::size_t> get;                       // the values --get names
    std::vector<std::pair<std::size_t, int>> settings;  // --set's, in order
    std::string importFrom;
    bool dryRun;
    std::string save;
};

TEST(CommandLine, ValueCommands) {
    // --get yields a set, so "level-zold char-1" and the reverse order are the same {4, 15}, and
    // no names at all leave it empty. --set keeps its order and turns what follows the '=' into a
    // number: "char-1=Lane" becomes {4, 2} and "fairy-tears=01" becomes {1, 1}. "./char-1" is not
    // a name, so it is the save.
    const std::vector<CommandCase> cases = {
        {{"--get"}, ValueCommand::Get, {}, {}, "", false, ""},
        {{"--get", "level-zold", "char-1"}, ValueCommand::Get, {4, 15}, {}, "", false, ""},
        // The last argument of --get is the save unless it is a name.
        {{"--get", "char-1", "games/q2"}, ValueCommand::Get, {4}, {}, "", false, "games/q2"},
        {{"--get", "./char-1"}, ValueCommand::Get, {}, {}, "", false, "./char-1"},
        {{"--set", "char-1=Lane", "--set=level-hero=3", "q.sav"},
         ValueCommand::Set,
         {},
         {{4, 2}, {8, 3}},
         "",
         false,
         "q.sav"},
        {{"--dry", "--se", "fairy-tears=01", "--no-b"},
         ValueCommand::Set,
         {},
         {{1, 1}},
         "",
         true,
         ""},
        {{"--export", "/games/q2/"}, ValueCommand::Export, {}, {}, "", false, "/games/q2/"},
        {{"--import", "-", "--dry-run"}, ValueCommand::Import, {}, {}, "-", true, ""},
        {{"--import=values.json", "x.sav"},
         ValueCommand::Import,
         {},
         {},
         "values.json",
         false,
         "x.sav"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE("arguments:" + Joined(c.arguments));
        const Parsed parsed = Parse(c.arguments, true);
        // On failure the parser's own message is printed, which tells why the row was refused.
        EXPECT_FALSE(parsed.commandLine.exitStatus.has_value()) << parsed.err;
        const Options& options = parsed.commandLine.options;
        EXPECT_EQ(options.command, c.command);
        // The row's indexes are put into the parser's own set type, so that one comparison finds
        // both missing and surplus values.
        save::ValueSet get;
        for (const std::size_t value : c.get)
            get.set(value);
        EXPECT_EQ(options.get, get);
        // Copied into plain pairs, which compare in order and include both the value's index and
        // its new number.
        std::vector<std::pair<std::size_t, int>> settings;
        for (const values::Setting& setting : options.settings)
            settings.emplace_back(setting.value, setting.to);
        EXPECT_EQ(settings, c.settings);
        EXPECT_EQ(options.importFrom, c.importFrom);
        EXPECT_EQ(options.dryRun, c.dryRun);
        EXPECT_EQ(options.save, c.save);
        // A value command must leave the display option off, even in a build that has the window.
        EXPECT_FALSE(options.window);
        EXPECT_EQ(parsed.err, "");
    }
}

// Parsed as a build with the window display, so that the "--window --get" row is about the two
// options clashing and not about a missing display.
TEST(CommandLine, ValueCommandMistakes) {
    const std::string seeHelp = "; try 'saveeditor --help'\n";
    // A clash names the two options in the order they were given. A repeat is a mistake for a
    // value command, whereas a repeated --scale is accepted. "potions" is refused because another
    // argument follows it: only the last argument of --get may be something other than a name, and
    // then it is the save.
    const std::vector<EndCase> cases = {
        {{"--get", "--set", "char-1=1"},
         2,
         "",
         "saveeditor: options '--get' and '--set' do not go together" + seeHelp},
        {{"--import", "a", "--export"},
         2,
         "",
         "saveeditor: options '--import' and '--export' do not go together" + seeHelp},
        {{"--export", "--export"},
         2,
         "",
         "saveeditor: option '--export' is given more than once" + seeHelp},
        {{"--import", "a", "--import", "b"},
         2,
         "",
         "saveeditor: option '--import' is given more than once" + seeHelp},
        {{"--window", "--get"},
         2,
         "",
         "saveeditor: options '--window' and '--get' do not go together (a value command shows "
         "no screen)" +
             seeHelp},
        {{"--dry-run"},
         2,
         "",
         "saveeditor: option '--dry-run' works only with '--set' or '--import'" + seeHelp},
        {{"--dry-run", "--export"},
         2,
         "",
         "saveeditor: option '--dry-run' works only with '--set' or '--import'" + seeHelp},
        {{"--set"}, 2, "", "saveeditor: option '--set' needs a value" + seeHelp},
        {{"--set", "fairy-wings=16"},
         2,
         "",
         "saveeditor: --set: fairy-wings is 0 to 15, not '16'" + seeHelp},
        {{"--set", "level-\x1B[2J=3"},
         2,
         "",
         "saveeditor: --set 'level-\\x1b[2J=3': no value is named 'level-\\x1b[2J'" + seeHelp},
        {{"--get", "potions", "q.sav"},
         2,
         "",
         "saveeditor: --get: no value is named 'potions' (the names come first, then the save)" +
             seeHelp},
        {{"--export", "a", "b"},
         2,
         "",
         "saveeditor: unexpected argument 'b' after the save 'a' (the options come first, and "
         "one save at most)" +
             seeHelp},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE("arguments:" + Joined(c.arguments));
        const Parsed parsed = Parse(c.arguments, true);
        EXPECT_EQ(parsed.commandLine.exitStatus, c.status);
        EXPECT_EQ(parsed.out, c.out);
        EXPECT_EQ(parsed.err, c.err);
    }
}

// 0 and 33 lie just outside the range; its ends, 1 and 32, are accepted in
// ArgumentsThatRunTheProgram. "+2", " 2" and "2x" are forms a lenient number reader such as strtol
// would take in whole or in part, and 99999999999 does not fit in 32 bits.
TEST(CommandLine, ScaleMustBeAWholeNumberFromOneTo32) {
    for (const std::string value : {"0", "33", "-1", "+2", "2x", " 2", "", "1.5", "99999999999"}) {
        SCOPED_TRACE("--scale '" + value + "'");
        // The value is a word of its own, so "-1" must be taken as the scale and not as an option,
        // and "" must count as a value that is invalid, not as one that is missing.
        const Parsed parsed = Parse({"--window", "--scale", value}, true);
        EXPECT_EQ(parsed.commandLine.exitStatus, lifetime::kStatusUsage);
        EXPECT_EQ(parsed.out, "");
        EXPECT_EQ(parsed.err, "saveeditor: invalid scale '" + value +
                                  "' (a whole number from 1 to 32); try 'saveeditor --help'\n");
    }
}

// Here the command line itself is right and the build is what lacks something, so the message does
// not point to --help. Adding --fullscreen must not change it or add a second line.
TEST(CommandLine, WindowWithoutTheWindowDisplayIsRefused) {
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--window"}, {"--window", "--fullscreen"}}) {
        SCOPED_TRACE("arguments:" + Joined(arguments));
        const Parsed parsed = Parse(arguments, false);
        EXPECT_EQ(parsed.commandLine.exitStatus, lifetime::kStatusUsage);
        EXPECT_EQ(parsed.out, "");
        EXPECT_EQ(parsed.err, "saveeditor: this build has no window display\n");
    }
}

// Output that is lost must not end in success: a script reading the version would otherwise take
// an empty answer for a good one.
TEST(CommandLine, HelpOrVersionThatCannotBeWrittenFails) {
    // Every write to this device fails with ENOSPC, which gives a sure write error without filling
    // a disk.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        std::string program = "saveeditor";
        std::string argument = option;
        // The vector is built by hand because Parse() always supplies a working pipe for standard
        // output. Standard error stays a pipe here, so the message about the failure can be read.
        std::array<char*, 3> argv = {program.data(), argument.data(), nullptr};
        const Capture err;
        const CommandLine commandLine =
            lifetime::ParseCommandLine({argv.data(), 2}, {full, err.WriteEnd()}, false);
        EXPECT_EQ(commandLine.exitStatus, lifetime::kStatusWriteFailed);
        EXPECT_EQ(err.Text(), "saveeditor: cannot write to standard output: " +
                                  std::string(std::strerror(ENOSPC)) + "\n");
    }
    close(full);
}

TEST(CommandLine, HelpTextSaysWhatTheProgramIs) {
    const std::string help(lifetime::HelpText());
    // A search backwards from position 0 can match at the very start alone, so this tests for a
    // prefix without scanning the text.
    EXPECT_EQ(help.rfind("Usage: saveeditor [OPTION]... [SAVE]\n", 0), 0u);
    for (const char* part :
         {"quorv2.sav", "QUORV2.SAV", "Options:", "Exit status:", "man saveeditor"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    // The address macro must be a string literal, as it is joined to its neighbours at compile
    // time. Nothing may follow this line in the help.
    EXPECT_TRUE(help.ends_with("\nReport bugs to: " SAVEEDITOR_BUG_ADDRESS "\n")) << help;
    // At most 79 characters a line keeps the help from wrapping on a terminal of 80 columns. The
    // size counts bytes, so a letter outside ASCII would count more than once.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 79u) << line;
}

// Counts leading spaces, not tabs. A line that is empty or all spaces gives its own length, so
// indexing the line with the result reads the string's closing null and not past it.
std::size_t IndentOf(const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

// The option names at the start of `line`: "-h" and "help" from "-h, --help   ...",
// "scale" from "--scale=N ..." or "--scale N".
void AddOptionsOf(const std::string& line, std::set<std::string>& names) {
    // Reading stops at the first word without a dash, so in "--scale N" the N ends the list and a
    // description after the names is left alone.
    std::istringstream words(line);
    for (std::string word; words >> word && word[0] == '-';) {
        // Cuts "-h," to "-h" and "--scale=N" to "--scale"; a word with neither sign is kept whole.
        word = word.substr(0, word.find_first_of("=,"));
        // Long names lose their dashes and short ones keep theirs, the same form that TableNames()
        // builds, so the sets can be compared directly and a short name cannot pass for a long
        // one.
        names.insert(word.rfind("--", 0) == 0 ? word.substr(2) : word);
    }
}

// The help's option lines: an option within six columns of the margin (descriptions
// stand further in).
std::set<std::string> HelpOptions(const std::string& help) {
    std::set<std::string> names;
    std::istringstream lines(help);
    // The check for a line that is not blank comes before the look at its first character. A line
    // that passes has a dash there, so headings and plain text add nothing.
    for (std::string line; std::getline(lines, line);)
        if (IndentOf(line) <= 6 && line.find_first_not_of(' ') != std::string::npos &&
            line[IndentOf(line)] == '-')
            AddOptionsOf(line, names);
    return names;
}

// The items of a rendered list: a tag at the section's indent of 7 whose description
// follows on the next line, 7 columns further in. Options named in the running text are
// not items.
std::set<std::string> ManualItems(const std::string& section) {
    std::set<std::string> names;
    // The lines are gathered first because an item is known by the line after it as well as by its
    // own.
    std::vector<std::string> lines;
    std::istringstream stream(section);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    // Written as i + 1 < size because size - 1 would wrap round to a huge number for an empty
    // section. The last line has no successor and so cannot be an item.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (IndentOf(lines[i]) == 7 && lines[i][7] == '-' && IndentOf(lines[i + 1]) == 14)
            AddOptionsOf(lines[i], names);
    return names;
}

// The expected names, straight from the parser's table, so a new option fails the test until both
// texts describe it.
std::set<std::string> TableNames() {
    std::set<std::string> names;
    for (const lifetime::OptionEntry& entry : lifetime::kOptionTable) {
        names.insert(std::string(entry.name));
        // A short name of 0 means that the option has none. The braces make a string of two
        // characters; with parentheses the dash would be taken as a repeat count.
        if (entry.shortName != 0) names.insert(std::string{'-', entry.shortName});
    }
    return names;
}

// The manual page as plain text, through the same formatter that man uses.
std::string RenderedManual() {
    // The letters after -P go to the terminal driver and turn off colour escapes and overstriking,
    // which would otherwise split up the words searched for. Messages of groff or the shell are
    // joined to the text, so they show up when a test prints the page.
    const std::string command =
        std::string("groff -man -Tascii -P -cbou ") + SAVEEDITOR_MANUAL + " 2>&1";
    // popen succeeds even if groff is not installed, since it starts a shell. The page is then the
    // shell's complaint, Section() finds no heading in it, and the test fails with that text.
    // pclose runs on each way out, but not for a null pipe.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return "";
    std::string text;
    std::array<char, 4096> buffer{};
    for (std::size_t got; (got = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
        text.append(buffer.data(), got);
    return text;
}

// The lines of a section of a rendered manual page, from its heading to the next one.
std::string Section(const std::string& page, const std::string& heading) {
    // The newlines on both sides make the heading match as a whole line, not as a word in running
    // text. A heading on the page's first line would not be found.
    const std::size_t start = page.find("\n" + heading + "\n");
    if (start == std::string::npos) return "";
    // Skips the heading and both newlines: for "VALUES", of 6 letters, the body starts 8
    // characters after the match.
    const std::size_t body = start + heading.size() + 2;
    std::size_t end = body;
    while (end < page.size()) {
        // Each round moves on by one line. A line that begins with neither a space nor a newline
        // is at the margin and ends the section; blank lines between paragraphs do not.
        const std::size_t next = page.find('\n', end);
        // This must come before the look at page[next + 1], which does not exist when the newline
        // is the last character. A section that runs to the end of the page is returned whole.
        if (next == std::string::npos || next + 1 >= page.size()) return page.substr(body);
        if (page[next + 1] != ' ' && page[next + 1] != '\n') return page.substr(body, next - body);
        end = next + 1;
    }
    return page.substr(body);
}

TEST(CommandLine, EveryOptionIsInTheHelpAndTheManualAndNothingElse) {
    const std::string help(lifetime::HelpText());
    const std::size_t optionsAt = help.find("Options:\n");
    ASSERT_NE(optionsAt, std::string::npos);
    // The option list ends at the first blank line, so it must not contain one. Without a blank
    // line the count is huge and substr stops at the end of the text.
    const std::string helpOptions =
        help.substr(optionsAt, help.find("\n\n", optionsAt) - optionsAt);
    // Comparing whole sets fails both for an option that is not described and for one described
    // but not in the table.
    EXPECT_EQ(HelpOptions(helpOptions), TableNames()) << helpOptions;

    const std::string page = RenderedManual();
    const std::string manualOptions = Section(page, "OPTIONS");
    // Stops here with the whole page printed if the heading was not found, rather than reporting
    // each option as missing.
    ASSERT_FALSE(manualOptions.empty()) << page;
    EXPECT_EQ(ManualItems(manualOptions), TableNames()) << manualOptions;
}

// The names of the values, each in the help and as an item of the manual page's VALUES.
TEST(CommandLine, EveryValueNameIsInTheHelpAndTheManual) {
    const std::string help(lifetime::HelpText());
    const std::string page = RenderedManual();
    const std::string manualValues = Section(page, "VALUES");
    ASSERT_FALSE(manualValues.empty()) << page;
    // The names in the tags of its list: at the section's indent, a comma after each but
    // the last of a line.
    std::set<std::string> items;
    std::istringstream lines(manualValues);
    for (std::string line; std::getline(lines, line);) {
        // Running text can stand at the same indent of 7, so a line with a full stop inside it is
        // taken as prose. Prose that slips through does no harm: the set is only searched for
        // known names, so surplus words are not noticed.
        if (IndentOf(line) != 7 || line.find(". ") != std::string::npos) continue;
        std::istringstream words(line);
        for (std::string word; words >> word;)
            items.insert(word.back() == ',' ? word.substr(0, word.size() - 1) : word);
    }
    // The two checks differ in strictness. The help may have the name anywhere, even inside a
    // longer word, while the manual must have it as a whole word of a tag line. The count is from
    // a set, so it is 0 or 1 even for a name listed twice.
    for (std::size_t value = 0; value < values::kValueCount; ++value) {
        const std::string name(values::NameOf(value));
        EXPECT_NE(help.find(name), std::string::npos) << name;
        EXPECT_EQ(items.count(name), 1u) << name << " in\n" << manualValues;
    }
}

}  // namespace
