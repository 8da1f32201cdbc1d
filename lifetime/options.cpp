/*
 * Turns the argument vector into either a set of options to run the program with or an exit status
 * to end with at once. A constexpr step derives getopt_long's two tables from kOptionTable, and
 * the parse loop hands each option found to a Parse object, which gathers the options and
 * remembers which were given so that a later mistake can name them. Operands are read after the
 * last option, and rules that span several options are checked after that. A step that returns a
 * CommandLine ends the parse, with its text already written; nullopt means go on. getopt_long
 * keeps its state in the globals optind, optarg and optopt, which the steps read directly, so they
 * must run in this order and one parse at a time.
 */
#include "lifetime/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>

#include "build_config.h"
#include "errors/messages.h"
#include "host/system_calls.h"

namespace lifetime {
namespace {

// SAVEEDITOR_VERSION has to be a string literal, since it is joined to its neighbours at compile
// time.
constexpr std::string_view kVersionLine = "saveeditor " SAVEEDITOR_VERSION "\n";

// The limits here are written by hand: "1 to 32" must be changed together with kMaxScale, from
// which only the check and its message are derived.
constexpr std::string_view kHelpText =
    "Usage: saveeditor [OPTION]... [SAVE]\n"
    "       saveeditor --get [NAME]... [SAVE]\n"
    "       saveeditor [--dry-run] --set NAME=VALUE [--set NAME=VALUE]... [SAVE]\n"
    "       saveeditor --export [SAVE]\n"
    "       saveeditor [--dry-run] --import FILE [SAVE]\n"
    "Edit the save file of Quorv's Vigil 2 with the keyboard, on a screen of 80\n"
    "columns by 30 rows: the item counts, who is in the party, and the levels.\n"
    "Or, with no screen and no keys, show or set those sixteen values by name.\n"
    "\n"
    "SAVE is the save file, or a folder that holds it; without it, the current\n"
    "folder. In a folder the save is quorv2.sav (or QUORV2.SAV); when there is none,\n"
    "an empty quorv2.sav is created there. A save named as a file must exist.\n"
    "Only sixteen of its bytes are ever written, and only when you leave with A and\n"
    "answer Y; N leaves the file as it was. Before it writes, Y copies the save to\n"
    "its backup beside it (quorv2.bak, QUORV2.BAK for QUORV2.SAV); copy that back\n"
    "over the save to undo a store. Keys come from standard input when it is not a\n"
    "terminal.\n"
    "\n"
    "  saveeditor ~/dos/c/quorv2\n"
    "  saveeditor --set fairy-tears=9 --set char-2=Lane ~/dos/c/quorv2\n"
    "\n"
    "Options:\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "      --window      show the editor in a window of its own, not in the terminal\n"
    "      --scale=N     with --window: N screen pixels for each pixel, 1 to 32\n"
    "                    (default: the largest that fits the screen)\n"
    "      --fullscreen  with --window: fill the screen, the picture centred\n"
    "      --no-backup   store without making the backup first\n"
    "      --get         write NAME=VALUE, a line each, for the NAMEs that follow\n"
    "                    (all sixteen without one), as the editor would show them\n"
    "      --set=NAME=VALUE\n"
    "                    set that value and store it as Y does, with the backup and\n"
    "                    the same checks; only the bytes of values that change are\n"
    "                    written. Given again, another value\n"
    "      --export      write the sixteen values as one JSON object\n"
    "      --import=FILE set each value that the JSON object in FILE names (FILE -\n"
    "                    for standard input), as --set does\n"
    "      --dry-run     with --set or --import: write NAME: OLD -> NEW for each\n"
    "                    value that would change, and store nothing\n"
    "\n"
    "Values (NAME=VALUE):\n"
    "  large-potions, fairy-tears, magic-bottles, fairy-wings      0 to 15\n"
    "  char-1, char-2, char-3, char-4    who is in the party: Hero, Pit, Lane,\n"
    "                                    Kyle, Jude, Lee, Lora, ZoLD! (or zold),\n"
    "                                    or 0 to 7\n"
    "  level-hero, level-pit, level-lane, level-kyle, level-jude, level-lee,\n"
    "  level-lora, level-zold            1 to 16; a level above 16 in the save\n"
    "                                    may be given only as it is\n"
    "A bad NAME or VALUE ends with status 2, and nothing is written.\n"
    "\n"
    "Exit status:\n"
    "  0         an orderly end: Y with the save written, N, or the end of the keys;\n"
    "            a value command done\n"
    "  1         the help, the version or a value command's output could not be\n"
    "            written\n"
    "  2         a wrong option or argument, a bad NAME or VALUE, or --window where\n"
    "            it is not built in\n"
    "  5 to 76   a run-time error: the number in its report (61 \"Disk full\"...);\n"
    "            a line on standard error then says why, in words\n"
    "  128+N     ended by signal N with nothing written (129 hang-up, 143 SIGTERM)\n"
    "\n"
    "Full documentation: man saveeditor\n"
    "Report bugs to: " SAVEEDITOR_BUG_ADDRESS "\n";

// Starts with a semicolon because Refuse appends it to a message that has no full stop.
constexpr std::string_view kSeeHelp = "; try 'saveeditor --help'";

// getopt_long's form of kOptionTable. An option without a short form is told by its
// index in the table, offset past every character.
constexpr int kLongOnly = 0x100;

// The number getopt_long returns for a table entry: 'h' for --help, but 0x100 + 2 = 258 for
// --window, which has no letter and stands at index 2. The result is not 0, so Parse can use 0 for
// "not given".
constexpr int ValueOf(std::size_t index) {
    const OptionEntry& entry = kOptionTable[index];
    return entry.shortName != 0 ? entry.shortName : kLongOnly + static_cast<int>(index);
}

struct GetoptTable {
    // One entry more than there are options: the last stays all zero, which is how getopt_long
    // finds the end of the array.
    std::array<option, kOptionTable.size() + 1> longOptions{};
    // Room for the worst case: the two leading characters, a letter and a colon for each option,
    // and the closing NUL.
    std::array<char, 2 + 2 * kOptionTable.size() + 1> shortOptions{};  // "+:", "h", "s:"...
};

// "+": the first argument that is not an option ends the options, whatever
// POSIXLY_CORRECT says; ":": a missing value is told apart from an unknown option.
constexpr GetoptTable MakeGetoptTable() {
    // The members start zeroed, so the terminators of both arrays are in place without being
    // written. With the present table the short string comes out as "+:hV".
    GetoptTable table;
    std::size_t next = 0;
    table.shortOptions[next++] = '+';
    table.shortOptions[next++] = ':';
    for (std::size_t i = 0; i < kOptionTable.size(); ++i) {
        const OptionEntry& entry = kOptionTable[i];
        // The names are string literals, so that getopt_long may read them as C strings.
        table.longOptions[i] = {entry.name.data(),
                                entry.takesValue ? required_argument : no_argument, nullptr,
                                ValueOf(i)};
        // Options with only a long form add nothing to the short string; a zero written here would
        // end it early.
        if (entry.shortName != 0) {
            table.shortOptions[next++] = entry.shortName;
            if (entry.takesValue) table.shortOptions[next++] = ':';
        }
    }
    return table;
}
constexpr GetoptTable kGetoptTable = MakeGetoptTable();

// The table's entry for getopt_long's value; nullptr for none.
const OptionEntry* EntryOf(int value) {
    // Works for short and long-only options alike because it compares with the same ValueOf that
    // filled the tables. Take relies on finding an entry, while Named and RefuseUnknown also pass
    // letters that have none.
    for (std::size_t i = 0; i < kOptionTable.size(); ++i)
        if (ValueOf(i) == value) return &kOptionTable[i];
    return nullptr;
}

CommandLine Show(std::string_view text, TextStreams streams) {
    if (host::WriteAll(streams.out, text)) return {{}, kStatusShown};
    // Kept at once, because building the message below may allocate and change errno.
    const int error = errno;
    std::string message = "saveeditor: cannot write to standard output: ";
    message.append(std::strerror(error)).append(1, '\n');
    host::WriteAll(streams.err, message);
    return {{}, kStatusWriteFailed};
}

// The one line of a mistake, made of `parts`.
CommandLine Refuse(std::initializer_list<std::string_view> parts, TextStreams streams,
                   bool pointToHelp = true) {
    std::string line = "saveeditor: ";
    for (std::string_view part : parts)
        line.append(part);
    // Left out only for a build without the window display; the other mistakes point to the help.
    if (pointToHelp) line.append(kSeeHelp);
    line.append(1, '\n');
    host::WriteAll(streams.err, line);
    return {{}, kStatusUsage};
}

// The dashes are joined to the name first, so that they stand inside the quotes.
std::string Quoted(std::string_view prefix, std::string_view text) {
    return errors::Quoted(std::string(prefix).append(text));
}

// An option as getopt_long reports it: by its long form when the table has it, else as
// the short option typed.
std::string Named(int value) {
    // An option typed as -h is therefore reported as --help, and an abbreviated --full as
    // --fullscreen. Only a letter outside the table, such as -x, keeps its short form.
    if (const OptionEntry* entry = EntryOf(value)) return Quoted("--", entry->name);
    const char letter = static_cast<char>(value);
    return Quoted("-", {&letter, 1});
}

// A whole number 1..kMaxScale, nothing before or after it.
std::optional<int> ScaleOf(std::string_view text) {
    int scale = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, scale);
    // from_chars skips no blanks and takes no plus sign, so " 4" and "+4" fail. "4x" stops before
    // the end, a number too big for int sets the error, and "-5" is read whole but falls below 1.
    if (text.empty() || error != std::errc{} || stop != end || scale < 1 || scale > kMaxScale)
        return std::nullopt;
    return scale;
}

// getopt_long's '?': optopt is 0 for an unknown long option, the option's own value for a
// long option given a value it does not take, the letter for an unknown short one.
CommandLine RefuseUnknown(std::span<char* const> args, TextStreams streams) {
    if (optopt == 0) {
        // getopt_long has already stepped past the bad argument, so it is the one before optind.
        // Cutting at '=' makes "--foo=3" show as "--foo".
        const std::string_view typed = args[static_cast<std::size_t>(optind - 1)];
        return Refuse({"unknown option ", Quoted("", typed.substr(0, typed.find('=')))}, streams);
    }
    // A value found in the table belongs to a known option, so the complaint can then only be
    // about a value it does not take, as in --get=x.
    if (EntryOf(optopt) == nullptr) return Refuse({"unknown option ", Named(optopt)}, streams);
    return Refuse({"option ", Named(optopt), " takes no value"}, streams);
}

// A parse under way: what the options gave so far, and the options to name in a mistake
// (as getopt_long's values).
struct Parse {
    std::span<char* const> args;
    TextStreams streams;
    CommandLine result{};
    // These four hold 0 until such an option is given. They keep the option's value rather than a
    // flag, so that CheckTogether can name the option in its message.
    int windowOnly = 0;  // the last option given that needs --window
    int display = 0;     // the last option given of the window display
    int command = 0;     // the value command's option
    int dryRun = 0;

    // Takes the option getopt_long returned; the end of the parse if it ends there.
    std::optional<CommandLine> Take(int value) {
        Options& options = result.options;
        // The entry is not tested for null: ParseCommandLine must have dealt with -1, ':' and '?'
        // before it calls this.
        switch (EntryOf(value)->id) {
            case OptionId::Help:
                return Show(kHelpText, streams);
            case OptionId::Version:
                return Show(kVersionLine, streams);
            case OptionId::Window:
                options.window = true;
                display = value;
                return std::nullopt;
            case OptionId::Scale: {
                const std::optional<int> scale = ScaleOf(optarg);
                if (!scale)
                    return Refuse({"invalid scale ", Quoted("", optarg),
                                   " (a whole number from 1 to ", std::to_string(kMaxScale), ")"},
                                  streams);
                options.scale = *scale;
                // Both are set, since this option needs --window and also clashes with a value
                // command; --window itself sets only display. After "--scale=2 --fullscreen"
                // without --window, the mistake names --fullscreen, the later one.
                windowOnly = display = value;
                return std::nullopt;
            }
            case OptionId::Fullscreen:
                options.fullscreen = true;
                windowOnly = display = value;
                return std::nullopt;
            case OptionId::NoBackup:
                options.backup = false;
                return std::nullopt;
            case OptionId::DryRun:
                options.dryRun = true;
                dryRun = value;
                return std::nullopt;
            case OptionId::Get:
            case OptionId::Set:
            case OptionId::Export:
            case OptionId::Import:
                break;
        }
        return TakeCommand(value);
    }

    // --get, --set, --export or --import: one of them, and --set as often as wanted.
    std::optional<CommandLine> TakeCommand(int value) {
        Options& options = result.options;
        const ValueCommand asked = CommandOf(EntryOf(value)->id);
        // Only --set after --set gets past this. A second --get has the same value as the first
        // and is "given more than once"; --get followed by --export differs and gets the message
        // that names both.
        if (command != 0 && (asked != options.command || asked != ValueCommand::Set)) {
            if (command == value)
                return Refuse({"option ", Named(value), " is given more than once"}, streams);
            return Refuse(
                {"options ", Named(command), " and ", Named(value), " do not go together"},
                streams);
        }
        command = value;
        options.command = asked;
        // optarg is not null here: --import and --set require a value, and a missing one comes
        // back from getopt_long as ':' and does not reach this method.
        if (asked == ValueCommand::Import) options.importFrom = optarg;
        if (asked != ValueCommand::Set) return std::nullopt;
        std::variant<values::Setting, values::Refusal> setting = values::ParseSetting(optarg);
        if (const auto* refusal = std::get_if<values::Refusal>(&setting))
            return Refuse({refusal->why}, streams);
        // Added before the check, which looks at the whole list and so compares the new setting
        // with the earlier ones. A refusal drops the list along with the parse.
        options.settings.push_back(std::get<values::Setting>(std::move(setting)));
        if (std::optional<values::Refusal> twice = values::CheckEachOnce(options.settings))
            return Refuse({twice->why}, streams);
        return std::nullopt;
    }

    static ValueCommand CommandOf(OptionId id) {
        // Without a default case, so that a compiler's switch warning can point out an OptionId
        // that is added later and not sorted here.
        switch (id) {
            case OptionId::Get:
                return ValueCommand::Get;
            case OptionId::Set:
                return ValueCommand::Set;
            case OptionId::Export:
                return ValueCommand::Export;
            case OptionId::Import:
                return ValueCommand::Import;
            case OptionId::Help:
            case OptionId::Version:
            case OptionId::Window:
            case OptionId::Scale:
            case OptionId::Fullscreen:
            case OptionId::NoBackup:
            case OptionId::DryRun:
                break;
        }
        return ValueCommand::None;
    }

    // After the options: the save, and before it the names of --get.
    std::optional<CommandLine> TakeOperands() {
        Options& options = result.options;
        const auto argc = args.size();
        // getopt_long leaves optind at the first argument that is not an option, so this may run
        // only after the loop has seen -1.
        auto next = static_cast<std::size_t>(optind);
        if (options.command == ValueCommand::Get) {
            for (; next < argc; ++next) {
                const std::string_view operand = args[next];
                // The name is tried first, so an argument that is a value's name counts as one
                // even in last place. With "--get fairy-tears dir", dir is no name but stands last
                // and becomes the save; with "--get dir fairy-tears" it is refused, as another
                // argument follows.
                if (const std::optional<std::size_t> name = values::FindName(operand)) {
                    options.get.set(*name);
                } else if (next + 1 < argc) {
                    return Refuse({"--get: no value is named ", Quoted("", operand),
                                   " (the names come first, then the save)"},
                                  streams);
                } else {
                    options.save = operand;
                }
            }
            return std::nullopt;
        }
        // Stepping past the save lets the next test see whether anything follows it. In "dir
        // --window" the options end at dir, so --window is refused here as an unexpected argument.
        if (next < argc) options.save = args[next++];
        if (next < argc)
            return Refuse(
                {"unexpected argument ", Quoted("", args[next]), " after the save ",
                 Quoted("", options.save), " (the options come first, and one save at most)"},
                streams);
        return std::nullopt;
    }

    // The options that need another, and those that do not go together.
    std::optional<CommandLine> CheckTogether() {
        const Options& options = result.options;
        // Checked after the whole line is read, so the order does not matter: "--scale=2 --window"
        // is as good as the reverse.
        if (windowOnly != 0 && !options.window)
            return Refuse({"option ", Named(windowOnly), " works only with '--window'"}, streams);
        if (display != 0 && command != 0)
            return Refuse({"options ", Named(display), " and ", Named(command),
                           " do not go together (a value command shows no screen)"},
                          streams);
        // The command may come before or after --dry-run, which is why this looks at the final
        // command and not at what was known when the option was taken.
        if (dryRun != 0 && options.command != ValueCommand::Set &&
            options.command != ValueCommand::Import)
            return Refuse({"option ", Named(dryRun), " works only with '--set' or '--import'"},
                          streams);
        return std::nullopt;
    }
};

}  // namespace

bool WindowBuiltIn() {
#if SAVEEDITOR_HAVE_WINDOW
    return true;
#else
    return false;
#endif
}

std::string_view HelpText() {
    return kHelpText;
}

CommandLine ParseCommandLine(std::span<char* const> args, TextStreams streams, bool windowBuiltIn) {
    Parse parse{args, streams};
    const int argc = static_cast<int>(args.size());
    optind = 0;  // a fresh parse, also when called again
    opterr = 0;  // the messages are the program's own
    for (;;) {
        const int value = getopt_long(argc, args.data(), kGetoptTable.shortOptions.data(),
                                      kGetoptTable.longOptions.data(), nullptr);
        if (value == -1) break;
        // Comes only when the option is the last argument. In "--scale --window" the second word
        // is taken as the value, and ScaleOf then refuses it.
        if (value == ':') return Refuse({"option ", Named(optopt), " needs a value"}, streams);
        if (value == '?') return RefuseUnknown(args, streams);
        if (std::optional<CommandLine> end = parse.Take(value)) return *end;
    }
    if (std::optional<CommandLine> end = parse.TakeOperands()) return *end;
    if (std::optional<CommandLine> end = parse.CheckTogether()) return *end;
    // Tested last, so "--window --help" still shows the help in a build without the window, and
    // other mistakes are reported first.
    if (parse.result.options.window && !windowBuiltIn)
        return Refuse({"this build has no window display"}, streams, false);
    // exitStatus is still empty here, which tells the caller to run the program with these
    // options.
    return parse.result;
}

}  // namespace lifetime
