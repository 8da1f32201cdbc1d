#include "terminal/terminal_display.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "host/signals.h"
#include "host/system_calls.h"

// Last: term.h names every capability as a macro, some of them ordinary words.
#include <term.h>
#undef columns
#undef lines

namespace terminal {

using console::BlankGrid;
using console::EndOfInput;
using console::kColumns;
using console::KeyString;
using console::kRows;
using console::kStandardPalette;
using console::Rgb;

namespace {

constexpr int kMinimumColours = 8;
constexpr int kDirectColours = 1 << 24;

// xterm's metaSendsEscape (private mode 1036): while it is set, Alt with a key arrives as ESC
// and the key, which the key decoder reads as Alt. Terminfo has no capability for the mode,
// nor for xterm's saving and restoring of a private mode (XTSAVE, CSI ? Pm s, and XTRESTORE,
// CSI ? Pm r), so these are written here. The mode is saved and set at Enter and restored at
// the end, so that the user's own setting comes back; terminals that know neither ignore them.
constexpr std::string_view kMetaSendsEscapeSaveAndSet = "\x1B[?1036s\x1B[?1036h";
constexpr std::string_view kMetaSendsEscapeRestore = "\x1B[?1036r";

// xterm's stack of colours: push (XTPUSHCOLORS), pop (XTPOPCOLORS) and the stack's report
// (XTREPORTCOLORS, answered CSI ? Ps ; Ps # Q). Terminfo has no capability for them. A
// terminal that answers the report has the stack: its palette (and its default colours) is
// pushed before the program loads its own and popped at the end, which brings back every
// colour the user had set, not the terminal's defaults that `oc` gives.
constexpr std::string_view kPushColours = "\x1B[#P";
constexpr std::string_view kPopColours = "\x1B[#Q";
constexpr std::string_view kReportColours = "\x1B[#R";

// OSC 4 and OSC 11, xterm's and most emulators': a palette slot's colour and the default
// background's, asked for with "?" and set by a colour name. Terminfo can set a slot
// (`initc`) on a few entries only, and can neither ask for one nor touch the background. They
// end in ST, which a terminal that ignores them passes over silently (BEL would ring).
constexpr const char* kAskSlot = "\x1B]4;%d;?\x1B\\";
constexpr const char* kSetSlot = "\x1B]4;%d;%s\x1B\\";
constexpr std::string_view kAskBackground = "\x1B]11;?\x1B\\";
constexpr const char* kSetBackground = "\x1B]11;%s\x1B\\";
// The black set as the default background while the program runs, for the margins that no
// cell covers (xterm's and st's inner border, other emulators' padding).
constexpr const char* kBlackName = "rgb:00/00/00";
// The primary device attributes (DA, CSI c), asked last: nearly every terminal answers
// them, answers in order, and so says with them that every other answer has come. Some
// entries hold it as `u9`, by convention only, so it is written here.
constexpr std::string_view kAskAttributes = "\x1B[c";
// How long the first screen waits for a terminal that answers nothing, not even the
// device attributes (a serial line, an emulator of its own kind). Answers later than
// this are taken as answers and dropped; the terminal keeps the entry's form.
constexpr int kAnswerWaitMs = 200;

// SGR 90..97, the bright foreground colours: for an entry of 8 colours whose terminal has
// answered for 16 slots, where the entry's setaf reaches only the first 8.
constexpr const char* kBrightForeground = "\x1B[9%dm";

// The direct-colour forms of ISO 8613-6 (SGR 38 and 48 with 2, then red, green and blue),
// for a terminal whose COLORTERM says it takes them while its terminfo entry has 256
// colours and no capability that sends them (`setrgbf`, `setrgbb`).
constexpr const char* kDirectForeground = "\x1B[38;2;%d;%d;%dm";
constexpr const char* kDirectBackground = "\x1B[48;2;%d;%d;%dm";

// `ncv` bits: attributes that cannot be combined with colours on this terminal.
constexpr int kNoColourWithFaint = 16;
constexpr int kNoColourWithBold = 32;

constexpr int kPenUnknown = -1;  // nothing known: attributes off, then everything
constexpr int kPenBlack = -2;    // attributes off and the black background, no foreground yet

constexpr Cell kBlank{};

// The PC's colour order (1 blue, 4 red, 6 brown) in the terminal's ANSI order, and back.
constexpr std::array<int, 8> kAnsiOf = {0, 4, 2, 6, 1, 5, 3, 7};

// An xterm 256-colour entry 16..255: the 6x6x6 cube, then 24 greys.
constexpr Rgb Fixed256(int index) {
    if (index >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    constexpr std::array<std::uint8_t, 6> kLevels = {0, 95, 135, 175, 215, 255};
    const int cube = index - 16;
    return {kLevels[static_cast<std::size_t>(cube / 36)],
            kLevels[static_cast<std::size_t>(cube / 6 % 6)],
            kLevels[static_cast<std::size_t>(cube % 6)]};
}

constexpr int Distance(Rgb a, Rgb b) {
    const int red = a.red - b.red;
    const int green = a.green - b.green;
    const int blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

// The fixed entries nearest to the StandardPalette, PC colour n at [n].
constexpr std::array<int, 16> kNearestFixed256 = [] {
    std::array<int, 16> nearest{};
    for (std::size_t colour = 0; colour < nearest.size(); ++colour) {
        int best = 16;
        for (int index = 17; index < 256; ++index)
            if (Distance(Fixed256(index), kStandardPalette[colour]) <
                Distance(Fixed256(best), kStandardPalette[colour]))
                best = index;
        nearest[colour] = best;
    }
    return nearest;
}();
static_assert(kNearestFixed256[0] == 16 && kNearestFixed256[8] == 240 &&
              kNearestFixed256[15] == 231);

// A colour as one number, for a direct-colour entry. Such entries take numbers below 8 (some
// below 16 or 256) as palette indexes, so a colour whose red and green are both 0 (black and
// blue) is sent with a green of 1 out of 255, which no eye tells apart.
int Packed(Rgb colour) {
    const int packed = colour.red << 16 | colour.green << 8 | colour.blue;
    return packed < 256 ? packed | 1 << 8 : packed;
}

// An intensity 0..255 on terminfo's scale 0..1000, rounded up so that a terminal scaling it
// back down (value * 255 / 1000) gets the same intensity again.
int Thousandths(std::uint8_t value) {
    return (value * 1000 + 254) / 255;
}

// The terminal's slot for PC colour n, in the order its colour capabilities use.
int SlotOf(int colour, bool ansiOrder) {
    if (!ansiOrder) return colour;
    return kAnsiOf[static_cast<std::size_t>(colour % 8)] + (colour >= 8 ? 8 : 0);
}

// A string capability, or null when the entry lacks it.
const char* Capability(const char* name) {
    char* value = tigetstr(name);
    // terminfo's own mark for a name that is no string capability.
    if (value == nullptr ||
        value == reinterpret_cast<char*>(-1))  // NOLINT(performance-no-int-to-ptr)
        return nullptr;
    return value;
}

// Whether a capability takes a string parameter: it pops one with %s or %l, or with a
// printf form of %s such as %:-5s, read as the terminfo library reads it (a ':' lets a '-'
// flag follow). tiparm would take the number given for it as the address of a string.
bool TakesString(const char* capability) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (const char* at = capability; *at != '\0'; ++at) {
        if (*at != '%') continue;
        bool minusAllowed = false;
        for (++at; *at == '.' || *at == '#' || *at == ' ' || *at == ':' || digit(*at) ||
                   (*at == '-' && minusAllowed);
             ++at)
            minusAllowed = minusAllowed || *at == ':';
        if (*at == 's' || *at == 'l') return true;
        if (*at == '\0') break;
    }
    return false;
}

// A capability the display gives numbers to, or null when the entry lacks it or it takes a
// string: the display then does without it.
const char* NumberCapability(const char* name) {
    const char* value = Capability(name);
    return value != nullptr && !TakesString(value) ? value : nullptr;
}

bool Flag(const char* name) {
    return tigetflag(name) > 0;
}

// `text` copied into `into` whole, or nothing when it does not fit; false then.
template <std::size_t N>
bool CopyInto(std::array<char, N>& into, const char* text) {
    into[0] = '\0';
    if (text == nullptr) return true;
    const std::size_t length = std::strlen(text);
    if (length >= N) return false;
    std::memcpy(into.data(), text, length + 1);
    return true;
}

// A capability with its parameters put in; empty when the entry lacks it, and when the
// expansion does not fit (false then).
template <std::size_t N>
bool ExpandInto(std::array<char, N>& into, const char* capability, int first, int second = 0,
                int third = 0, int fourth = 0) {
    into[0] = '\0';
    return capability == nullptr ||
           CopyInto(into, tiparm(capability, first, second, third, fourth));
}

template <std::size_t N = 64>
std::array<char, N> Expanded(const char* capability, int first, int second = 0, int third = 0,
                             int fourth = 0) {
    std::array<char, N> expanded{};
    ExpandInto(expanded, capability, first, second, third, fourth);
    return expanded;
}

std::size_t LengthOf(const char* text) {
    return text == nullptr || text[0] == '\0' ? 0 : std::strlen(text);
}

// A positive number from the environment; 0 when it is not set or not one.
int FromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value > 0 && value <= 0xFFFF ? static_cast<int>(value)
                                                                       : 0;
}

// The terminal's size as it reports it (`reported`); where it reports none (a serial line),
// LINES and COLUMNS, then the entry's own. False when none of them gives one.
bool SizeOf(int fd, int& rows, int& columns, bool& reported) {
    winsize size{};
    reported = ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0;
    if (reported) {
        rows = size.ws_row;
        columns = size.ws_col;
        return true;
    }
    rows = FromEnvironment("LINES");
    columns = FromEnvironment("COLUMNS");
    if (rows <= 0) rows = tigetnum("lines");
    if (columns <= 0) columns = tigetnum("cols");
    return rows > 0 && columns > 0;
}

// Where tputs sends its bytes: a function of one byte, so the buffer is a variable here.
TerminalDisplay* sequenceOutput = nullptr;
char* crashOutput = nullptr;
std::size_t crashRoom = 0;
std::size_t* crashCount = nullptr;

}  // namespace

// ---- Bytes to the terminal ----

void TerminalDisplay::Put(std::string_view bytes) {
    while (!bytes.empty()) {
        if (outCount_ == out_.size()) Send();
        const std::size_t part = std::min(bytes.size(), out_.size() - outCount_);
        std::memcpy(out_.data() + outCount_, bytes.data(), part);
        outCount_ += part;
        bytes.remove_prefix(part);
    }
}

void TerminalDisplay::PutCapability(const char* capability) {
    if (capability == nullptr) return;
    sequenceOutput = this;
    // Padding, where the entry asks for it, is sent as the terminal's pad bytes.
    tputs(capability, 1, [](int byte) {
        const char character = static_cast<char>(byte);
        sequenceOutput->Put(std::string_view(&character, 1));
        return byte;
    });
}

void TerminalDisplay::Send() {
    // A terminal that takes no more is gone; the key wait finds that out. An end signal is
    // taken here too, so that a draw that never has to wait for the terminal still stops.
    host::TakeEndSignal();
    host::WriteAll(fd_, std::string_view(out_.data(), outCount_));
    outCount_ = 0;
}

// ---- Taking the terminal over ----

void TerminalDisplay::Attach(int keyFd, int outFd, bool outputRedirected) {
    keyFd_ = keyFd;
    if (outputRedirected) {
        fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        ownsFd_ = fd_ >= 0;
    } else {
        fd_ = output_.Open(outFd);
    }
}

namespace {

// TERM as the terminfo library took it.
std::string_view TermName() {
    const char* term = std::getenv("TERM");
    return term == nullptr ? "" : term;
}

}  // namespace

bool TerminalDisplay::Refuse(std::string reason) {
    refusal_ = std::move(reason);
    return false;
}

// The colour form, the pens and the sequences used, from the entry loaded; false, with the
// reason, when it cannot draw the grid.
bool TerminalDisplay::Prepare(int colours) {
    cursorAddress_ = Capability("cup");
    if (cursorAddress_ == nullptr) return Refuse("no cursor addressing (cup)");
    if (TakesString(cursorAddress_)) return Refuse("cup takes a string parameter");
    // Checked where the grid's cells lie: a longer one would be dropped, and the grid drawn
    // in the wrong place.
    for (const auto& [row, column] :
         {std::pair{0, 0}, {0, kColumns - 1}, {kRows - 1, 0}, {kRows - 1, kColumns - 1}}) {
        Sequence move{};
        if (!ExpandInto(move, cursorAddress_, row, column) || move[0] == '\0')
            return Refuse("cup expands to more than " + std::to_string(move.size() - 1) +
                          " bytes, or to none");
    }
    if (colours < kMinimumColours)
        return Refuse("TERM=" + std::string(TermName()) + " has " +
                      std::to_string(std::max(colours, 0)) +
                      " colours; the editor needs at least 8 (or try --window)");
    std::array<const char*, 2> names = {"setaf", "setab"};
    bool ansiOrder = true;
    if (Capability(names[0]) == nullptr || Capability(names[1]) == nullptr) {
        // Older entries: the same colours in the PC's order.
        names = {"setf", "setb"};
        ansiOrder = false;
    }
    const char* foreground = Capability(names[0]);
    const char* background = Capability(names[1]);
    if (foreground == nullptr || background == nullptr)
        return Refuse("no colour capabilities (setaf and setab, or setf and setb)");
    for (const char* name : names)
        if (TakesString(Capability(name)))
            return Refuse(std::string(name) + " takes a string parameter");
    PrepareMotion();
    colours_ = colours;
    ansiOrder_ = ansiOrder;
    setForeground_ = foreground;
    setBackground_ = background;
    PrepareColours(colours, foreground, background, ansiOrder);
    // A sequence that does not fit its copy is left empty: that colour would never be set.
    for (const Pen& pen : pens_)
        if (pen.foreground[0] == '\0')
            return Refuse("a colour's sequence is empty or longer than " +
                          std::to_string(pen.foreground.size() - 1) + " bytes");
    if (background_[0] == '\0')
        return Refuse("the background's sequence is empty or longer than " +
                      std::to_string(background_.size() - 1) + " bytes");
    return true;
}

// The colour form and the pens, by what the entry says the terminal can do.
void TerminalDisplay::PrepareColours(int colours, const char* foreground, const char* background,
                                     bool ansiOrder) {
    const char* colourTerm = std::getenv("COLORTERM");
    const bool colourTermDirect =
        colourTerm != nullptr &&
        (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0);
    if (ansiOrder && (colours >= kDirectColours || Flag("RGB"))) {
        form_ = ColourForm::Direct;
        for (std::size_t colour = 0; colour < pens_.size(); ++colour)
            pens_[colour] = {Expanded<40>(foreground, Packed(kStandardPalette[colour]))};
        background_ = Expanded(background, Packed(kStandardPalette[0]));
    } else if (ansiOrder && colours >= 256 && colourTermDirect) {
        PrepareDirectByColourTerm();
    } else if (ansiOrder && colours >= 256) {
        form_ = ColourForm::Fixed256;
        for (std::size_t colour = 0; colour < pens_.size(); ++colour)
            pens_[colour] = {Expanded<40>(foreground, kNearestFixed256[colour])};
        background_ = Expanded(background, kNearestFixed256[0]);
    } else {
        const bool loadable = Flag("ccc") && !Flag("hls") && NumberCapability("initc") != nullptr &&
                              Capability("oc") != nullptr;
        PreparePaletteSlots(colours, foreground, background, ansiOrder, loadable);
    }
}

// The attributes and the ways of moving the cursor that the entry has.
void TerminalDisplay::PrepareMotion() {
    attributesOff_ = Capability("sgr0");
    const int noColourWith = std::max(tigetnum("ncv"), 0);
    // Bold and faint can be used only where they can be turned off again.
    bold_ = attributesOff_ != nullptr && (noColourWith & kNoColourWithBold) == 0
                ? Capability("bold")
                : nullptr;
    faint_ = attributesOff_ != nullptr && (noColourWith & kNoColourWithFaint) == 0
                 ? Capability("dim")
                 : nullptr;
    columnAddress_ = NumberCapability("hpa");
    rowAddress_ = NumberCapability("vpa");
    right_ = Capability("cuf1");
    rightBy_ = NumberCapability("cuf");
    left_ = Capability("cub1");
    leftBy_ = NumberCapability("cub");
    marginsOff_ = Capability("rmam");
    marginsOn_ = Capability("smam");
    eraseInBlack_ = Flag("bce") && Capability("clear") != nullptr;
    cornerScrolls_ = Flag("am") && !Flag("xenl");
    moveInAttributes_ = Flag("msgr");
}

// A 256-colour entry whose terminal says by COLORTERM that it takes direct colour: the
// entry's RGB capabilities where it has them, else the common sequences.
void TerminalDisplay::PrepareDirectByColourTerm() {
    form_ = ColourForm::Direct;
    const char* rgbForeground = NumberCapability("setrgbf");
    const char* rgbBackground = NumberCapability("setrgbb");
    auto rgb = [](const char* capability, const char* fixed, Rgb colour, auto& into) {
        if (capability != nullptr) {
            into = Expanded<sizeof into>(capability, colour.red, colour.green, colour.blue);
        } else {
            std::snprintf(into.data(), into.size(), fixed, colour.red, colour.green, colour.blue);
        }
    };
    for (std::size_t colour = 0; colour < pens_.size(); ++colour)
        rgb(rgbForeground, kDirectForeground, kStandardPalette[colour], pens_[colour].foreground);
    rgb(rgbBackground, kDirectBackground, kStandardPalette[0], background_);
}

// The first `slots` (8 or 16) colour slots, loaded with the palette (`loaded`) or as they are.
void TerminalDisplay::PreparePaletteSlots(int slots, const char* foreground, const char* background,
                                          bool ansiOrder, bool loaded) {
    form_ = loaded ? ColourForm::Loaded : ColourForm::Ansi;
    loadedSlots_ = loaded ? std::min(slots, 16) : 0;
    const bool sixteen = slots >= 16;
    for (int colour = 0; colour < 16; ++colour) {
        Pen& pen = pens_[static_cast<std::size_t>(colour)];
        pen = Pen{};
        int slot = SlotOf(colour, ansiOrder);
        if (colour == 8 && !(loaded && sixteen)) {
            // Dark grey: faint light grey where the terminal can, else the terminal's own
            // dark grey, or light grey where it has only 8 colours.
            pen.faint = faint_ != nullptr;
            slot = pen.faint || !sixteen ? SlotOf(7, ansiOrder) : slot;
        } else if (colour > 8 && !sixteen) {
            pen.bold = bold_ != nullptr;
            slot = SlotOf(colour - 8, ansiOrder);
        }
        if (slot >= colours_) {
            std::snprintf(pen.foreground.data(), pen.foreground.size(), kBrightForeground,
                          slot - 8);
        } else {
            pen.foreground = Expanded<40>(foreground, slot);
        }
    }
    background_ = Expanded(background, SlotOf(0, ansiOrder));
}

// ---- Asking the terminal ----

// A descriptor of the terminal's own to read its answers from, so that the reads of the keys
// stay the keys' alone; false when there is none. Whether the keys come from the same
// terminal decides what becomes of the keys typed meanwhile.
bool TerminalDisplay::OpenAnswers() {
    struct stat terminal {};
    if (fd_ < 0 || isatty(fd_) != 1 || fstat(fd_, &terminal) != 0) return false;
    struct stat keys {};
    if (ownsFd_) {
        // /dev/tty, opened for reading and writing: the controlling terminal.
        answerFd_ = fd_;
        keysFromTerminal_ = isatty(keyFd_) == 1 && tcgetsid(keyFd_) == getsid(0);
        return true;
    }
    keysFromTerminal_ =
        isatty(keyFd_) == 1 && fstat(keyFd_, &keys) == 0 && keys.st_rdev == terminal.st_rdev;
    // The path made without printf, which a terminal run does not otherwise bring in.
    std::array<char, 32> path{};
    constexpr std::string_view kFolder = "/proc/self/fd/";
    std::copy(kFolder.begin(), kFolder.end(), path.begin());
    std::to_chars(path.data() + kFolder.size(), path.data() + path.size() - 1, fd_);
    const int opened = open(path.data(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat same {};
    if (opened >= 0 && fstat(opened, &same) == 0 && same.st_rdev == terminal.st_rdev) {
        answerFd_ = opened;
        ownsAnswerFd_ = true;
        return true;
    }
    if (opened >= 0) close(opened);
    // The keys' own descriptor, where it is the terminal's.
    answerFd_ = keysFromTerminal_ ? keyFd_ : -1;
    return answerFd_ >= 0;
}

// Sends the questions and, with `wait`, takes the answers that come within kAnswerWaitMs,
// or until the device attributes' answer, the last, has come. Keys typed meanwhile are kept
// for ReadKeys; bytes from a terminal whose keys are not the program's are dropped.
void TerminalDisplay::Ask(bool palette, bool wait) {
    if (palette) {
        Put(kReportColours);
        for (int slot = 0; slot < 16; ++slot) {
            std::array<char, 16> ask{};
            std::snprintf(ask.data(), ask.size(), kAskSlot, slot);
            Put(ask.data());
        }
    }
    Put(kAskBackground);
    Put(kAskAttributes);
    Send();
    if (!wait) return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    while (!attributesAnswered_ && host::EndSignal() == 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        if (host::SleepUntilReadable(answerFd_, static_cast<int>(left)) != host::Wake::Readable)
            continue;
        KeyQueue dropped;
        KeyQueue& keys = keysFromTerminal_ ? earlyKeys_ : dropped;
        std::array<std::uint8_t, KeyQueue::kCapacity / 2> bytes{};
        const std::size_t room = KeyQueue::kCapacity - keys.count;
        if (room < 2) break;
        const ssize_t got = read(answerFd_, bytes.data(), std::min(bytes.size(), room - 1));
        if (got <= 0) {
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            break;
        }
        for (ssize_t i = 0; i < got; ++i)
            decoder_.Feed(bytes[static_cast<std::size_t>(i)], keys);
        for (Answer answer; decoder_.TakeAnswer(answer);)
            Note(answer);
    }
}

namespace {

// A colour name as terminals answer it, which is given back to the terminal as it is: X's
// "rgb:" with three channels of 1 to 4 hex digits ("rgb:cdcd/0000/0000"), or "#" and 3, 6, 9
// or 12 hex digits. Anything else (a part of an answer cut short, a form of its own) is not
// used: written back, it could be a control.
bool IsColourName(std::string_view name, std::size_t room) {
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    if (name.empty() || name.size() >= room) return false;
    if (name.starts_with('#')) {
        name.remove_prefix(1);
        return name.size() % 3 == 0 && !name.empty() && name.size() <= 12 &&
               std::all_of(name.begin(), name.end(), hex);
    }
    if (!name.starts_with("rgb:")) return false;
    name.remove_prefix(4);
    for (int channel = 0; channel < 3; ++channel) {
        std::size_t digits = 0;
        while (digits < name.size() && hex(name[digits]))
            ++digits;
        if (digits == 0 || digits > 4) return false;
        name.remove_prefix(digits);
        if (channel < 2) {
            if (!name.starts_with('/')) return false;
            name.remove_prefix(1);
        }
    }
    return name.empty();
}

}  // namespace

// One answer to the questions of Ask.
void TerminalDisplay::Note(const Answer& answer) {
    std::string_view text = answer.Text();
    if (answer.kind == Answer::Kind::Csi) {
        if (answer.final == 'c' && text.starts_with('?')) attributesAnswered_ = true;
        if (answer.final == 'Q' && text.starts_with('?') && text.ends_with('#'))
            paletteStack_ = true;
        return;
    }
    if (answer.cut) return;
    ColourName* into = nullptr;
    if (text.starts_with("11;")) {
        text.remove_prefix(3);
        into = &backgroundColour_;
    } else if (text.starts_with("4;")) {
        text.remove_prefix(2);
        int slot = 0;
        std::size_t digits = 0;
        for (; digits < text.size() && digits < 3 && text[digits] >= '0' && text[digits] <= '9';
             ++digits)
            slot = slot * 10 + (text[digits] - '0');
        if (digits == 0 || digits >= text.size() || text[digits] != ';' || slot >= 16) return;
        text.remove_prefix(digits + 1);
        into = &slotColours_[static_cast<std::size_t>(slot)];
    }
    if (into == nullptr || !IsColourName(text, into->size())) return;
    std::copy(text.begin(), text.end(), into->begin());
    (*into)[text.size()] = '\0';
}

// The questions, which change nothing on the terminal, and the form their answers decide.
void TerminalDisplay::AskAndUseAnswers() {
    attributesAnswered_ = false;
    paletteStack_ = false;
    slotColours_ = {};
    backgroundColour_ = {};
    earlyKeys_ = KeyQueue{};
    keysFromTerminal_ = false;
    if (OpenAnswers()) {
        const bool palette = form_ == ColourForm::Loaded || form_ == ColourForm::Ansi;
        Ask(palette, palette || !keysFromTerminal_);
    }
    UseAnswers();
}

// The colour form and the palette's return, by what the terminal has answered.
void TerminalDisplay::UseAnswers() {
    const auto answered = [this](int slots) {
        return std::all_of(slotColours_.begin(), slotColours_.begin() + slots,
                           [](const ColourName& name) { return name[0] != '\0'; });
    };
    paletteReturn_ = PaletteReturn::None;
    if (form_ == ColourForm::Loaded) {
        paletteReturn_ = paletteStack_            ? PaletteReturn::Pop
                         : answered(loadedSlots_) ? PaletteReturn::WriteBack
                                                  : PaletteReturn::Reset;
    } else if (form_ == ColourForm::Ansi && ansiOrder_ && answered(16)) {
        // The terminal has 16 slots whatever its entry says: the palette is loaded there.
        PreparePaletteSlots(16, setForeground_, setBackground_, true, true);
        paletteReturn_ = paletteStack_ ? PaletteReturn::Pop : PaletteReturn::WriteBack;
    }
}

// What gives the terminal back, made before the terminal is changed, so that a crash at any
// point after can undo it: attributes off, the palette and the background as they were, the
// cursor shown, the meta mode put back, the alternate screen left.
void TerminalDisplay::PrepareGiveBack(GiveBack& into) {
    into.count = 0;
    crashOutput = into.bytes.data();
    crashRoom = into.bytes.size();
    crashCount = &into.count;
    const auto add = [](const char* bytes) {
        if (bytes == nullptr) return;
        tputs(bytes, 1, [](int byte) {
            if (*crashCount < crashRoom) crashOutput[(*crashCount)++] = static_cast<char>(byte);
            return byte;
        });
    };
    add(attributesOff_);
    switch (paletteReturn_) {
        case PaletteReturn::None:
            break;
        case PaletteReturn::Pop:
            add(kPopColours.data());
            break;
        case PaletteReturn::WriteBack:
            for (int slot = 0; slot < loadedSlots_; ++slot) {
                std::array<char, 64> set{};
                std::snprintf(set.data(), set.size(), kSetSlot, slot,
                              slotColours_[static_cast<std::size_t>(slot)].data());
                add(set.data());
            }
            break;
        case PaletteReturn::Reset:
            add(Capability("oc"));
            break;
    }
    if (backgroundColour_[0] != '\0') {
        std::array<char, 64> set{};
        std::snprintf(set.data(), set.size(), kSetBackground, backgroundColour_.data());
        add(set.data());
    }
    add(Capability("cnorm"));
    add(kMetaSendsEscapeRestore.data());
    add(Capability("rmcup"));
}

// The StandardPalette into the terminal's slots, by `initc` where the entry has it.
void TerminalDisplay::LoadPalette() {
    if (form_ != ColourForm::Loaded) return;
    const char* load = Flag("ccc") && !Flag("hls") ? NumberCapability("initc") : nullptr;
    for (int colour = 0; colour < 16; ++colour) {
        const int slot = SlotOf(colour, true);
        if (slot >= loadedSlots_) continue;
        const Rgb rgb = kStandardPalette[static_cast<std::size_t>(colour)];
        if (load != nullptr) {
            PutCapability(Expanded(load, slot, Thousandths(rgb.red), Thousandths(rgb.green),
                                   Thousandths(rgb.blue))
                              .data());
            continue;
        }
        std::array<char, 24> name{};
        std::snprintf(name.data(), name.size(), "rgb:%02x/%02x/%02x", rgb.red, rgb.green, rgb.blue);
        std::array<char, 48> set{};
        std::snprintf(set.data(), set.size(), kSetSlot, slot, name.data());
        Put(set.data());
    }
}

bool TerminalDisplay::Enter() {
    refusal_.clear();
    if (fd_ < 0) return Refuse("no terminal (/dev/tty cannot be opened)");
    int status = 0;
    if (setupterm(nullptr, fd_, &status) != 0)
        return Refuse(status < 0
                          ? "no terminfo database was found"
                          : "TERM=" + std::string(TermName()) + " has no usable terminfo entry");
    int rows = 0;
    int columns = 0;
    bool ready =
        SizeOf(fd_, rows, columns, sizeReported_) || Refuse("the terminal's size is not known");
    ready =
        ready && ((rows >= kRows && columns >= kColumns) ||
                  Refuse("the terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
                         "; the editor needs at least 80x30 (or try --window)"));
    ready = ready && Prepare(tigetnum("colors"));
    ready = ready && (rawMode_.Start(fd_) || Refuse("the terminal's modes cannot be set"));
    if (!ready) {
        del_curterm(cur_term);
        return false;
    }
    AskAndUseAnswers();
    // From here on a crash gives the terminal back.
    giveBackInUse_.store(0);
    PrepareGiveBack(giveBack_[0]);
    crashArmed_.store(true);
    entered_ = true;

    PutCapability(Capability("smcup"));
    PutCapability(Capability("civis"));
    Put(kMetaSendsEscapeSaveAndSet);
    if (paletteReturn_ == PaletteReturn::Pop) Put(kPushColours);
    LoadPalette();
    if (backgroundColour_[0] != '\0') BlackBackground();
    rows_ = rows;
    columns_ = columns;
    pen_ = kPenUnknown;
    Grid blank;
    BlankGrid(blank);
    RedrawAll(blank);
    shown_ = blank;
    redrawAll_ = false;
    Send();
    return true;
}

// ---- Drawing ----

void TerminalDisplay::ResetPen() {
    PutCapability(attributesOff_);
    Put(background_.data());
    pen_ = kPenBlack;
}

void TerminalDisplay::UsePen(int colour) {
    const Pen& want = pens_[static_cast<std::size_t>(colour)];
    if (pen_ >= 0 && pens_[static_cast<std::size_t>(pen_)] == want) return;
    const Pen none;
    const Pen& have = pen_ >= 0 ? pens_[static_cast<std::size_t>(pen_)] : none;
    if (pen_ == kPenUnknown || (have.bold && !want.bold) || (have.faint && !want.faint)) {
        ResetPen();
        if (want.bold) PutCapability(bold_);
        if (want.faint) PutCapability(faint_);
        Put(want.foreground.data());
    } else {
        if (want.bold && !have.bold) PutCapability(bold_);
        if (want.faint && !have.faint) PutCapability(faint_);
        if (pen_ == kPenBlack || std::strcmp(want.foreground.data(), have.foreground.data()) != 0)
            Put(want.foreground.data());
    }
    pen_ = colour;
}

// Moves the cursor by the shortest of the ways the terminal has: a whole cursor address, a
// column or row address, stepping right or left, or writing again the cells on the way.
void TerminalDisplay::MoveTo(int row, int column, const Grid& grid) {
    if (row == cursorRow_ && column == cursorColumn_) return;
    if (!moveInAttributes_ && pen_ >= 0 &&
        (pens_[static_cast<std::size_t>(pen_)].bold || pens_[static_cast<std::size_t>(pen_)].faint))
        ResetPen();
    Sequence best{};
    // A cup too long for the copy (at a cell beyond the grid: Prepare has checked the
    // grid's) is sent as the library expands it, unless a shorter way is found.
    std::size_t bestLength = ExpandInto(best, cursorAddress_, row, column)
                                 ? LengthOf(best.data())
                                 : std::numeric_limits<std::size_t>::max();
    auto consider = [&](const Sequence& way) {
        const std::size_t length = LengthOf(way.data());
        if (length > 0 && length < bestLength) {
            best = way;
            bestLength = length;
        }
    };
    auto step = [&](const char* one) {
        Sequence way{};
        CopyInto(way, one);
        consider(way);
    };
    const bool sameRow = row == cursorRow_ && cursorColumn_ >= 0;
    if (sameRow) {
        consider(Expanded(columnAddress_, column));
        const int steps = column - cursorColumn_;
        if (steps == 1) step(right_);
        if (steps == -1) step(left_);
        consider(steps > 0 ? Expanded(rightBy_, steps) : Expanded(leftBy_, -steps));
    } else if (column == cursorColumn_ && cursorRow_ >= 0) {
        consider(Expanded(rowAddress_, row));
    }
    const auto& cells = grid[static_cast<std::size_t>(std::min(row, kRows - 1))];
    if (sameRow && CanWriteAgain(row, column, bestLength, cells)) {
        for (int c = cursorColumn_; c < column; ++c) {
            const char character =
                console::ShownCharacter(cells[static_cast<std::size_t>(c)].character);
            Put(std::string_view(&character, 1));
        }
    } else if (best[0] != '\0') {
        PutCapability(best.data());
    } else {
        PutCapability(tiparm(cursorAddress_, row, column));
    }
    cursorRow_ = row;
    cursorColumn_ = column;
}

// Whether the cells from the cursor up to `column` on its row can be written again as they
// already are, in fewer bytes than `bestLength` and with no other pen.
bool TerminalDisplay::CanWriteAgain(int row, int column, std::size_t bestLength,
                                    const std::array<Cell, kColumns>& cells) const {
    const int steps = column - cursorColumn_;
    if (steps <= 0 || static_cast<std::size_t>(steps) > bestLength || row >= kRows ||
        column > kColumns)
        return false;
    for (int c = cursorColumn_; c < column; ++c) {
        const Cell cell = cells[static_cast<std::size_t>(c)];
        const bool samePen = pen_ >= 0 && pens_[static_cast<std::size_t>(pen_)] ==
                                              pens_[static_cast<std::size_t>(cell.colour)];
        if (cell.character != ' ' && !samePen) return false;
    }
    return true;
}

// Draws one cell of the terminal (0-based); outside the grid, a blank.
void TerminalDisplay::DrawCell(int row, int column, Cell cell) {
    const bool corner = row == rows_ - 1 && column == columns_ - 1;
    if (corner && cornerScrolls_ && (marginsOff_ == nullptr || marginsOn_ == nullptr)) {
        // Writing there would scroll the whole screen; the cell is left as it is.
        return;
    }
    MoveTo(row, column, shown_);
    if (cell.character != ' ' || pen_ == kPenUnknown) UsePen(cell.colour);
    if (corner && cornerScrolls_) PutCapability(marginsOff_);
    const char character = console::ShownCharacter(cell.character);
    Put(std::string_view(&character, 1));
    if (corner && cornerScrolls_) PutCapability(marginsOn_);
    // After the last column, terminals differ in where the cursor is.
    cursorColumn_ = column + 1 < columns_ ? column + 1 : -1;
    if (cursorColumn_ < 0) cursorRow_ = -1;
}

// The whole terminal: black everywhere, then the grid's part that fits.
void TerminalDisplay::RedrawAll(const Grid& grid) {
    ResetPen();
    const char* clear = Capability("clear");
    PutCapability(clear);
    cursorRow_ = clear != nullptr ? 0 : -1;
    cursorColumn_ = cursorRow_;
    const int shownRows = std::min(kRows, rows_);
    const int shownColumns = std::min(kColumns, columns_);
    if (eraseInBlack_) {
        // The erase left every cell black, beyond the grid too: only characters are drawn.
        shown_ = grid;
        for (int r = 0; r < shownRows; ++r)
            for (int c = 0; c < shownColumns; ++c) {
                const Cell cell = grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                if (cell.character != ' ') DrawCell(r, c, cell);
            }
        return;
    }
    // The erase used the terminal's own background: every cell is written, blanks too,
    // on all of a terminal that reports its size. A size that only LINES and COLUMNS claim
    // may be anything (65535 by 65535): there the grid's cells alone are drawn.
    shown_ = grid;
    const int drawnRows = sizeReported_ ? rows_ : shownRows;
    const int drawnColumns = sizeReported_ ? columns_ : shownColumns;
    for (int r = 0; r < drawnRows; ++r) {
        // The end has been asked for (taken as the bytes went out): the rest is not drawn.
        if (host::EndSignal() != 0) return;
        for (int c = 0; c < drawnColumns; ++c)
            DrawCell(r, c,
                     r < shownRows && c < shownColumns
                         ? grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]
                         : kBlank);
    }
}

void TerminalDisplay::Present(const Grid& grid) {
    if (!entered_) return;
    int rows = 0;
    int columns = 0;
    bool reported = false;
    if (SizeOf(fd_, rows, columns, reported) &&
        (rows != rows_ || columns != columns_ || reported != sizeReported_)) {
        rows_ = rows;
        columns_ = columns;
        sizeReported_ = reported;
        redrawAll_ = true;
    }
    if (redrawAll_) {
        RedrawAll(grid);
        redrawAll_ = false;
    } else {
        const int shownRows = std::min(kRows, rows_);
        const int shownColumns = std::min(kColumns, columns_);
        for (int r = 0; r < shownRows; ++r) {
            const auto row = static_cast<std::size_t>(r);
            for (int c = 0; c < shownColumns; ++c) {
                const auto column = static_cast<std::size_t>(c);
                if (console::LookAlike(grid[row][column], shown_[row][column])) continue;
                shown_[row][column] = grid[row][column];
                DrawCell(r, c, grid[row][column]);
            }
        }
        shown_ = grid;
    }
    Send();
}

void TerminalDisplay::PlaceCursor(int row, int column) {
    if (!entered_) return;
    const int cursorRow = row - 1;
    const int cursorColumn = std::min(column, kColumns) - 1;
    if (cursorRow >= rows_ || cursorColumn >= columns_) return;
    MoveTo(cursorRow, cursorColumn, shown_);
    Send();
}

void TerminalDisplay::WriteDirect(std::string_view text) {
    if (fd_ < 0) return;
    if (entered_) {
        // The text comes in the terminal's own colours, wherever it moves the cursor.
        if (pen_ != kPenUnknown) PutCapability(attributesOff_);
        pen_ = kPenUnknown;
        Send();
        cursorRow_ = -1;
        cursorColumn_ = -1;
    }
    host::WriteAll(fd_, text);
}

// ---- Giving the terminal back ----

void TerminalDisplay::Restore() {
    keyPresses_.Stop();
    if (!entered_) return;
    crashArmed_.store(false);
    const GiveBack& back = giveBack_[static_cast<std::size_t>(giveBackInUse_.load())];
    Put(std::string_view(back.bytes.data(), back.count));
    // Leaving the alternate screen may bring back what the terminal showed before; the
    // screen is left blank with the cursor at the top left.
    PutCapability(Capability("clear"));
    Send();
    if (answerFd_ >= 0 && !keysFromTerminal_ && !attributesAnswered_) {
        // Answers that came too late for the start, which nothing else reads: not for the
        // shell after the program.
        std::array<std::uint8_t, 256> bytes{};
        while (host::SleepUntilReadable(answerFd_, 0) == host::Wake::Readable &&
               read(answerFd_, bytes.data(), bytes.size()) > 0) {
        }
    }
    if (ownsAnswerFd_) close(answerFd_);
    answerFd_ = -1;
    ownsAnswerFd_ = false;
    rawMode_.Stop();
    del_curterm(cur_term);
    entered_ = false;
    if (ownsFd_) {
        // /dev/tty, opened for a redirected standard output, which takes the text itself.
        close(fd_);
        fd_ = -1;
        ownsFd_ = false;
    }
}

void TerminalDisplay::RestoreAfterCrash() noexcept {
    // write(2), poll(2) and tcsetattr(3) only. What the terminal showed before comes back
    // with the normal screen, with whatever the crash reports below it.
    if (crashArmed_.load()) {
        const GiveBack& back = giveBack_[static_cast<std::size_t>(giveBackInUse_.load())];
        host::WriteAll(fd_, std::string_view(back.bytes.data(), back.count));
    }
    rawMode_.StopAfterCrash();
    keyPresses_.StopAfterCrash();
}

// ---- Keys ----

void TerminalDisplay::KeyDeadlinePassed(KeyQueue& keys) {
    if (earlyKeys_.count > 0) {
        // Not a deadline: the keys typed during the start's questions, handed over.
        for (KeyString key = console::Pop(earlyKeys_); !key.empty(); key = console::Pop(earlyKeys_))
            console::Push(keys, key);
        return;
    }
    decoder_.Expire(keys);
}

void TerminalDisplay::ReadKeys(KeyQueue& keys) {
    for (KeyString key = console::Pop(earlyKeys_); !key.empty(); key = console::Pop(earlyKeys_))
        console::Push(keys, key);
    // Each byte completes at most one key, so a read of at most the queue's free room
    // (less one, for a sequence the byte finishes) cannot overflow it.
    std::array<std::uint8_t, KeyQueue::kCapacity / 2> bytes{};
    const std::size_t room = KeyQueue::kCapacity - keys.count;
    if (room < 2) return;
    const std::size_t wanted = std::min(bytes.size(), room - 1);
    const ssize_t got = read(keyFd_, bytes.data(), wanted);
    // A terminal that reports end of file or an error is gone.
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) throw EndOfInput{};
    for (ssize_t i = 0; i < got; ++i)
        decoder_.Feed(bytes[static_cast<std::size_t>(i)], keys);
    // Answers after the start: no keys, and only the background's still counts.
    for (Answer answer; decoder_.TakeAnswer(answer);)
        NoteLate(answer);
}

// An answer after the first screen, up to the device attributes' answer (later ones are
// dropped): a default background the terminal reports is set to black from then on, and
// given back at the end.
void TerminalDisplay::NoteLate(const Answer& answer) {
    if (!entered_ || attributesAnswered_) return;
    const bool hadBackground = backgroundColour_[0] != '\0';
    Note(answer);
    if (hadBackground || backgroundColour_[0] == '\0') return;
    const int other = 1 - giveBackInUse_.load();
    PrepareGiveBack(giveBack_[static_cast<std::size_t>(other)]);
    giveBackInUse_.store(other);
    BlackBackground();
    Send();
}

void TerminalDisplay::BlackBackground() {
    std::array<char, 32> set{};
    std::snprintf(set.data(), set.size(), kSetBackground, kBlackName);
    Put(set.data());
}

void TerminalDisplay::DiscardKeys() {
    decoder_.Reset();
    earlyKeys_ = KeyQueue{};
    if (!entered_) keyPresses_.Start(keyFd_);
    host::DiscardTypedInput(keyFd_);
}

}  // namespace terminal
