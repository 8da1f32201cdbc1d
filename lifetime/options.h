#pragma once
// The command line: `saveeditor [OPTION]... [SAVE]`. Without arguments the program edits
// the save in the current folder, as it always has; SAVE names the save itself or a folder
// that holds one. The options choose the display and whether a store makes a backup, and
// --help, --version and any mistake end the program at once, before anything else runs:
// no file is opened and the terminal is left alone.
//
// The window display is built in only where build_config.h says SAVEEDITOR_HAVE_WINDOW
// (where the window's room is built). Without it, --window ends the program with a
// one-line message and status 2.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lifetime {

// What the command line asks for.
struct Options {
    bool window = false;      // the window display instead of the terminal
    int scale = 0;            // screen pixels per picture pixel; 0 = the largest that fits
    bool fullscreen = false;  // the window fills the screen, the picture centred
    bool backup = true;       // a store copies the save to its backup first
    // The save, or the folder holding it, as named on the command line; "" = the current
    // folder.
    std::string save{};
};

// Exit statuses of the command line's own ends.
constexpr int kStatusShown = 0;        // --help or --version written
constexpr int kStatusWriteFailed = 1;  // the text of --help or --version could not be written
constexpr int kStatusUsage = 2;        // a wrong option or argument, or no window display

constexpr int kMaxScale = 32;  // 20480 by 15360 pixels: beyond any screen

// Every option the program accepts. The help text and the manual page are checked
// against this table.
enum class OptionId { Help, Version, Window, Scale, Fullscreen, NoBackup };
struct OptionEntry {
    OptionId id;
    std::string_view name;  // the long form, without "--"; a string literal
    char shortName;         // the short form's letter; 0 when there is none
    bool takesValue;
};
constexpr std::array<OptionEntry, 6> kOptionTable = {{
    {OptionId::Help, "help", 'h', false},
    {OptionId::Version, "version", 'V', false},
    {OptionId::Window, "window", 0, false},
    {OptionId::Scale, "scale", 0, true},
    {OptionId::Fullscreen, "fullscreen", 0, false},
    {OptionId::NoBackup, "no-backup", 0, false},
}};

// Whether this build has the window display (SAVEEDITOR_HAVE_WINDOW of build_config.h,
// which options.cpp includes).
bool WindowBuiltIn();

// The outcome: run the program with `options`, or end at once with `exitStatus`.
struct CommandLine {
    Options options;
    std::optional<int> exitStatus;
};

// Where the command line's texts go: --help and --version to `out`, mistakes to `err`.
struct TextStreams {
    int out = 1;
    int err = 2;
};

// Parses the arguments after args[0] with getopt_long. --help and --version, and the
// first mistake, end the parse where they stand. The options come first: the first
// argument that is not one is the save, and nothing may follow it.
CommandLine ParseCommandLine(std::span<char* const> args, TextStreams streams = {},
                             bool windowBuiltIn = WindowBuiltIn());

// The text --help writes.
std::string_view HelpText();

// `text` quoted for a message on a terminal: its control characters (C0, DEL, C1) shown
// as \xNN, so that an argument cannot send a terminal a command.
std::string Quoted(std::string_view text);

}  // namespace lifetime
