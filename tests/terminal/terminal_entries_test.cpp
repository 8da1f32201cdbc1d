// Terminfo entries made for the test (compiled with tic into a folder of its own) whose
// cursor addressing or colours the terminal display cannot use: one that takes a string
// parameter, which the terminfo library would read from the number given, or one that
// expands to more than the display holds. Each is refused as an entry without `cup` is,
// with its reason in words, before the terminal is changed; the program then reports
// "Illegal function call" and ends with status 5.

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "terminal/terminal_display.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::PtyOptions;
using testsupport::PtyTerminal;
using testsupport::TempDir;

constexpr const char* kCup = "\\E[%i%p1%d;%p2%dH";
constexpr const char* kAnsiColours = "setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm";
const std::string kCupTooLong = [] {
    std::string cup = kCup;
    for (int i = 0; i < 20; ++i)
        cup += "\\E[m";  // 3 bytes each, once compiled
    return cup;
}();

struct Entry {
    const char* name;  // the entry's name, for TERM
    std::string cup;
    std::string colours;  // the colour capabilities
    const char* refusal;  // why the display refuses it; "" when it takes it
};

const std::vector<Entry> kEntries = {
    {"numbers", kCup, kAnsiColours, ""},
    // "%%s" is a '%' and an 's', no parameter.
    {"percent-s", std::string(kCup) + "%%s", kAnsiColours, ""},
    {"cup-string", "\\E[%p1%s;%p2%dH", kAnsiColours, "cup takes a string parameter"},
    {"cup-string-length", "\\E[%p1%l%d;%p2%dH", kAnsiColours, "cup takes a string parameter"},
    {"cup-string-form", "\\E[%p1%:-3s;%p2%dH", kAnsiColours, "cup takes a string parameter"},
    {"setaf-string", kCup, "setaf=\\E[3%p1%sm, setab=\\E[4%p1%dm",
     "setaf takes a string parameter"},
    {"setb-string", kCup, "setf=\\E[3%p1%dm, setb=\\E[4%p1%sm", "setb takes a string parameter"},
    {"cup-too-long", kCupTooLong, kAnsiColours, "cup expands to more than 63 bytes, or to none"},
    {"setaf-too-long", kCup,
     "setaf=\\E[3%p1%dm\\E[m\\E[m\\E[m\\E[m\\E[m\\E[m\\E[m\\E[m\\E[m\\E[m\\E[m\\E[m, "
     "setab=\\E[4%p1%dm",
     "a colour's sequence is empty or longer than 39 bytes"},
};

// The entries compiled into `folder`, as TERMINFO names it.
void Compile(const std::string& folder) {
    const std::string source = folder + "/entries.src";
    {
        std::ofstream out(source);
        for (const Entry& entry : kEntries)
            out << entry.name << "|an entry made for a test,\n"
                << "\tcols#80, lines#30, colors#8, clear=\\E[H\\E[2J, sgr0=\\E[m,\n"
                << "\tcup=" << entry.cup << ", " << entry.colours << ",\n";
    }
    const std::string command = "tic -o '" + folder + "' '" + source + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// An environment variable set for the scope, then as it was.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* before = std::getenv(name)) before_ = before;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (before_)
            setenv(name_, before_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> before_;
};

// The display taken over on a fresh 80x30 pty with the entry: its refusal, "" when taken.
std::string RefusalOf(const Entry& entry, const std::string& folder) {
    const ScopedEnv terminfo("TERMINFO", folder);
    const ScopedEnv term("TERM", entry.name);
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return "no pty";
    std::string refusal;
    {
        terminal::TerminalDisplay display;
        display.Attach(slave, slave, false);
        if (display.Enter()) {
            display.Restore();
        } else {
            refusal = display.Refusal();
            if (refusal.empty()) refusal = "refused without a reason";
        }
    }
    close(slave);
    close(master);
    return refusal;
}

TEST(TerminalEntries, ACapabilityTheDisplayCannotUseRefusesTheEntry) {
    const TempDir terminfo;
    ASSERT_NO_FATAL_FAILURE(Compile(terminfo.path));
    for (const Entry& entry : kEntries) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(RefusalOf(entry, terminfo.path), entry.refusal);
        if (std::string(entry.refusal).empty()) continue;

        // The program: the report of a display that cannot show the screen, on the
        // terminal as it was, and one key to end.
        const TempDir folder;
        PtyOptions options;
        options.term = entry.name;
        options.extraEnv = {"TERMINFO=" + terminfo.path};
        options.workingDirectory = folder.path;
        PtyTerminal pty(SAVEEDITOR_BINARY, {}, options);
        ASSERT_TRUE(pty.WaitForText("Hit any key to return to system")) << pty.Screen();
        EXPECT_TRUE(pty.WaitForText("Illegal function call in module DEDOVIV")) << pty.Screen();
        EXPECT_FALSE(pty.AltScreen());
        ASSERT_TRUE(pty.WaitQuiet(600));  // past the pause, whose keys are thrown away
        pty.Send(" ");
        ASSERT_TRUE(pty.WaitExit());
        EXPECT_EQ(pty.ExitStatus(), 5);
        EXPECT_EQ(pty.SlaveTermios().c_lflag, pty.StartTermios().c_lflag);
    }
}

}  // namespace
