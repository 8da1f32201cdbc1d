#pragma once
// The command line: `saveeditor [OPTION]... [SAVE]`. Without arguments the program edits
// the save in the current folder, as it always has; SAVE names the save itself or a folder
// that holds one. The options choose the display and whether a store makes a backup, and
// --help, --version and any mistake end the program at once, before anything else runs:
// no file is opened and the terminal is left alone.
//
// The value commands run without the editor and without a terminal, one at a time:
// `--get [NAME]... [SAVE]`, `--set NAME=VALUE [--set ...] [SAVE]`, `--export [SAVE]` and
// `--import FILE [SAVE]`, the last two with `--dry-run` if wanted. Every NAME and VALUE of
// --set is checked here; with --get every argument that is a value's name is a NAME, and
// only the last may be the save instead.
//
// The window display is built in only where build_config.h says SAVEEDITOR_HAVE_WINDOW
// (where the window's room is built). Without it, --window ends the program with a
// one-line message and status 2.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "save/save_file.h"
#include "values/values.h"

namespace lifetime {

enum class ValueCommand { None, Get, Set, Export, Import };

// What the command line asks for.
struct Options {
    bool window = false;      // the window display instead of the terminal
    int scale = 0;            // screen pixels per picture pixel; 0 = the largest that fits
    bool fullscreen = false;  // the window fills the screen, the picture centred
    bool backup = true;       // a store copies the save to its backup first
    // The save, or the folder holding it, as named on the command line; "" = the current
    // folder.
    std::string save{};
    // A value command instead of the editor.
    ValueCommand command = ValueCommand::None;
    save::ValueSet get{};                     // --get: the values named; none = all sixteen
    std::vector<values::Setting> settings{};  // --set, in the order given
    std::string importFrom{};                 // --import: a file, or "-" for standard input
    bool dryRun = false;                      // --set or --import: show, store nothing
};

// Exit statuses of the command line's own ends.
constexpr int kStatusShown = 0;  // --help or --version written
// the text of --help or --version, or the output of a value command, could not be written
constexpr int kStatusWriteFailed = 1;
// a wrong option or argument, a value --set or --import cannot take, or no window display
constexpr int kStatusUsage = 2;

constexpr int kMaxScale = 32;  // 20480 by 15360 pixels: beyond any screen

// Every option the program accepts. The help text and the manual page are checked
// against this table.
enum class OptionId {
    Help,
    Version,
    Window,
    Scale,
    Fullscreen,
    NoBackup,
    Get,
    Set,
    Export,
    Import,
    DryRun
};
struct OptionEntry {
    OptionId id;
    std::string_view name;  // the long form, without "--"; a string literal
    char shortName;         // the short form's letter; 0 when there is none
    bool takesValue;
};
constexpr std::array<OptionEntry, 11> kOptionTable = {{
    {OptionId::Help, "help", 'h', false},
    {OptionId::Version, "version", 'V', false},
    {OptionId::Window, "window", 0, false},
    {OptionId::Scale, "scale", 0, true},
    {OptionId::Fullscreen, "fullscreen", 0, false},
    {OptionId::NoBackup, "no-backup", 0, false},
    {OptionId::Get, "get", 0, false},
    {OptionId::Set, "set", 0, true},
    {OptionId::Export, "export", 0, false},
    {OptionId::Import, "import", 0, true},
    {OptionId::DryRun, "dry-run", 0, false},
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

}  // namespace lifetime
