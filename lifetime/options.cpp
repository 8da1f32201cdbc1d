#include "lifetime/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string>

#include "build_config.h"
#include "host/system_calls.h"

namespace lifetime {
namespace {

constexpr std::string_view kVersionLine = "saveeditor " SAVEEDITOR_VERSION "\n";

constexpr std::string_view kHelpText =
    "Usage: saveeditor [OPTION]... [SAVE]\n"
    "Edit the save file of Quorv's Vigil 2 with the keyboard, on a screen of 80\n"
    "columns by 30 rows: the item counts, who is in the party, and the levels.\n"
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
    "\n"
    "Options:\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "      --window      show the editor in a window of its own, not in the terminal\n"
    "      --scale=N     with --window: N screen pixels for each pixel, 1 to 32\n"
    "                    (default: the largest that fits the screen)\n"
    "      --fullscreen  with --window: fill the screen, the picture centred\n"
    "      --no-backup   store without making the backup first\n"
    "\n"
    "Exit status:\n"
    "  0         an orderly end: Y with the save written, N, or the end of the keys\n"
    "  1         the help or the version could not be written\n"
    "  2         a wrong option or argument, or --window where it is not built in\n"
    "  5 to 76   a run-time error: the number in its report (61 \"Disk full\"...);\n"
    "            a line on standard error then says why, in words\n"
    "  128+N     ended by signal N with nothing written (129 hang-up, 143 SIGTERM)\n"
    "\n"
    "Full documentation: man saveeditor\n"
    "Report bugs to: " SAVEEDITOR_BUG_ADDRESS "\n";

constexpr std::string_view kSeeHelp = "; try 'saveeditor --help'";

// getopt_long's form of kOptionTable. An option without a short form is told by its
// index in the table, offset past every character.
constexpr int kLongOnly = 0x100;

constexpr int ValueOf(std::size_t index) {
    const OptionEntry& entry = kOptionTable[index];
    return entry.shortName != 0 ? entry.shortName : kLongOnly + static_cast<int>(index);
}

struct GetoptTable {
    std::array<option, kOptionTable.size() + 1> longOptions{};
    std::array<char, 2 + 2 * kOptionTable.size() + 1> shortOptions{};  // "+:", "h", "s:"...
};

// "+": the first argument that is not an option ends the options, whatever
// POSIXLY_CORRECT says; ":": a missing value is told apart from an unknown option.
constexpr GetoptTable MakeGetoptTable() {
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
    for (std::size_t i = 0; i < kOptionTable.size(); ++i)
        if (ValueOf(i) == value) return &kOptionTable[i];
    return nullptr;
}

// The length of the character `text` starts with, if it may be shown as it is: printable
// ASCII, or a well-formed UTF-8 sequence other than a C1 control (U+0080 to U+009F); 0 for
// a control character or a stray byte, as a terminal might take a lone 0x9B for a command.
std::size_t PrintableLength(std::string_view text) {
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x80) return byte >= 0x20 && byte != 0x7F ? 1 : 0;
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return 0;
    const bool c1 = byte == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
    return c1 ? 0 : length;
}

CommandLine Show(std::string_view text, TextStreams streams) {
    if (host::WriteAll(streams.out, text)) return {{}, kStatusShown};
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
    if (pointToHelp) line.append(kSeeHelp);
    line.append(1, '\n');
    host::WriteAll(streams.err, line);
    return {{}, kStatusUsage};
}

std::string Quoted(std::string_view prefix, std::string_view text) {
    return lifetime::Quoted(std::string(prefix).append(text));
}

// An option as getopt_long reports it: by its long form when the table has it, else as
// the short option typed.
std::string Named(int value) {
    if (const OptionEntry* entry = EntryOf(value)) return Quoted("--", entry->name);
    const char letter = static_cast<char>(value);
    return Quoted("-", {&letter, 1});
}

// A whole number 1..kMaxScale, nothing before or after it.
std::optional<int> ScaleOf(std::string_view text) {
    int scale = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, scale);
    if (text.empty() || error != std::errc{} || stop != end || scale < 1 || scale > kMaxScale)
        return std::nullopt;
    return scale;
}

// getopt_long's '?': optopt is 0 for an unknown long option, the option's own value for a
// long option given a value it does not take, the letter for an unknown short one.
CommandLine RefuseUnknown(std::span<char* const> args, TextStreams streams) {
    if (optopt == 0) {
        const std::string_view typed = args[static_cast<std::size_t>(optind - 1)];
        return Refuse({"unknown option ", Quoted("", typed.substr(0, typed.find('=')))}, streams);
    }
    if (EntryOf(optopt) == nullptr) return Refuse({"unknown option ", Named(optopt)}, streams);
    return Refuse({"option ", Named(optopt), " takes no value"}, streams);
}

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

std::string Quoted(std::string_view text) {
    std::string quoted = "'";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = PrintableLength(text.substr(i));
        if (length == 0) {
            constexpr std::string_view kDigits = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(text[i++]);
            quoted.append("\\x").append(1, kDigits[byte >> 4]).append(1, kDigits[byte & 15]);
        } else {
            quoted.append(text.substr(i, length));
            i += length;
        }
    }
    return quoted.append(1, '\'');
}

CommandLine ParseCommandLine(std::span<char* const> args, TextStreams streams, bool windowBuiltIn) {
    CommandLine result;
    int windowOnly = 0;  // the last option given that needs --window, as getopt_long's value
    const int argc = static_cast<int>(args.size());
    optind = 0;  // a fresh parse, also when called again
    opterr = 0;  // the messages are the program's own
    for (;;) {
        const int value = getopt_long(argc, args.data(), kGetoptTable.shortOptions.data(),
                                      kGetoptTable.longOptions.data(), nullptr);
        if (value == -1) break;
        if (value == ':') return Refuse({"option ", Named(optopt), " needs a value"}, streams);
        if (value == '?') return RefuseUnknown(args, streams);
        const OptionEntry& entry = *EntryOf(value);
        switch (entry.id) {
            case OptionId::Help:
                return Show(kHelpText, streams);
            case OptionId::Version:
                return Show(kVersionLine, streams);
            case OptionId::Window:
                result.options.window = true;
                break;
            case OptionId::Scale: {
                const std::optional<int> scale = ScaleOf(optarg);
                if (!scale)
                    return Refuse({"invalid scale ", Quoted("", optarg),
                                   " (a whole number from 1 to ", std::to_string(kMaxScale), ")"},
                                  streams);
                result.options.scale = *scale;
                windowOnly = value;
                break;
            }
            case OptionId::Fullscreen:
                result.options.fullscreen = true;
                windowOnly = value;
                break;
            case OptionId::NoBackup:
                result.options.backup = false;
                break;
        }
    }
    if (optind < argc) result.options.save = args[static_cast<std::size_t>(optind++)];
    if (optind < argc)
        return Refuse({"unexpected argument ", Quoted("", args[static_cast<std::size_t>(optind)]),
                       " after the save ", Quoted("", result.options.save),
                       " (the options come first, and one save at most)"},
                      streams);
    if (windowOnly != 0 && !result.options.window)
        return Refuse({"option ", Named(windowOnly), " works only with '--window'"}, streams);
    if (result.options.window && !windowBuiltIn)
        return Refuse({"this build has no window display"}, streams, false);
    return result;
}

}  // namespace lifetime
