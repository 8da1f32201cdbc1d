#pragma once
// The command line. Without arguments the program starts as it always has; the options
// choose the display, and --help, --version and any mistake end the program at once,
// before anything else runs: no file is opened and the terminal is left alone.
//
// The window display is built in only where build_config.h says SAVEEDITOR_HAVE_WINDOW
// (where the window's room is built). Without it, --window ends the program with a
// one-line message and status 2.

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace lifetime {

// What the command line asks for.
struct Options {
    bool window = false;      // the window display instead of the terminal
    int scale = 0;            // screen pixels per picture pixel; 0 = the largest that fits
    bool fullscreen = false;  // the window fills the screen, the picture centred
};

// Exit statuses of the command line's own ends.
constexpr int kStatusShown = 0;        // --help or --version written
constexpr int kStatusWriteFailed = 1;  // the text of --help or --version could not be written
constexpr int kStatusUsage = 2;        // a wrong option or argument, or no window display

constexpr int kMaxScale = 32;  // 20480 by 15360 pixels: beyond any screen

// Every option the program accepts. The help text and the manual page are checked
// against this table.
enum class OptionId { Help, Version, Window, Scale, Fullscreen };
struct OptionEntry {
    OptionId id;
    std::string_view name;  // the long form, without "--"; a string literal
    char shortName;         // the short form's letter; 0 when there is none
    bool takesValue;
};
constexpr std::array<OptionEntry, 5> kOptionTable = {{
    {OptionId::Help, "help", 'h', false},
    {OptionId::Version, "version", 'V', false},
    {OptionId::Window, "window", 0, false},
    {OptionId::Scale, "scale", 0, true},
    {OptionId::Fullscreen, "fullscreen", 0, false},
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
// first mistake, end the parse where they stand.
CommandLine ParseCommandLine(std::span<char* const> args, TextStreams streams = {},
                             bool windowBuiltIn = WindowBuiltIn());

// The text --help writes.
std::string_view HelpText();

}  // namespace lifetime
