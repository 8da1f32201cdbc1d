#include "console/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

namespace console {
namespace {

constexpr std::uint8_t kEscape = 0x1B;
// The 8-bit introducers, the same as ESC [ and ESC O.
constexpr std::uint8_t kCsiByte = 0x9B;
constexpr std::uint8_t kSs3Byte = 0x8F;

// The keys that CSI and SS3 sequences name.
enum class Key : std::uint8_t {
    Up,
    Down,
    Right,
    Left,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    BackTab,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

// The scan code of a key under each single modifier; 0 where that combination has none
// and the sequence is dropped.
struct ScanCodes {
    std::uint8_t plain;
    std::uint8_t shift;
    std::uint8_t alt;
    std::uint8_t ctrl;
};

// Indexed by Key.
constexpr std::array<ScanCodes, 23> kScanCodes{{
    {0x48, 0, 0, 0},           // Up
    {0x50, 0, 0, 0},           // Down
    {0x4D, 0, 0, 0x74},        // Right
    {0x4B, 0, 0, 0x73},        // Left
    {0x47, 0, 0, 0x77},        // Home
    {0x4F, 0, 0, 0x75},        // End
    {0x49, 0, 0, 0x84},        // PageUp
    {0x51, 0, 0, 0x76},        // PageDown
    {0x52, 0, 0, 0},           // Insert
    {0x53, 0, 0, 0},           // Delete
    {0x0F, 0, 0, 0},           // BackTab: ESC [ Z is already Shift+Tab
    {0x3B, 0x54, 0x68, 0x5E},  // F1
    {0x3C, 0x55, 0x69, 0x5F},  // F2
    {0x3D, 0x56, 0x6A, 0x60},  // F3
    {0x3E, 0x57, 0x6B, 0x61},  // F4
    {0x3F, 0x58, 0x6C, 0x62},  // F5
    {0x40, 0x59, 0x6D, 0x63},  // F6
    {0x41, 0x5A, 0x6E, 0x64},  // F7
    {0x42, 0x5B, 0x6F, 0x65},  // F8
    {0x43, 0x5C, 0x70, 0x66},  // F9
    {0x44, 0x5D, 0x71, 0x67},  // F10
    {0x85, 0x87, 0x8B, 0x89},  // F11
    {0x86, 0x88, 0x8C, 0x8A},  // F12
}};

// Sequences ending in a letter, after CSI and/or SS3 (`introducers`). With `modifier` 0 the
// sequence may carry the xterm modifier: CSI 1 ; m x, SS3 m x. rxvt's Shift and Ctrl arrows
// carry theirs in the letter itself and take no parameters.
enum Introducers : std::uint8_t { kCsi = 1, kSs3 = 2, kBoth = kCsi | kSs3 };

struct LetterKey {
    std::uint8_t final;
    Key key;
    Introducers introducers;
    int modifier;
};

constexpr int kShift = 2;
constexpr int kCtrl = 5;
constexpr int kCtrlShift = 6;

constexpr std::array kLetterKeys{
    LetterKey{'A', Key::Up, kBoth, 0},       LetterKey{'B', Key::Down, kBoth, 0},
    LetterKey{'C', Key::Right, kBoth, 0},    LetterKey{'D', Key::Left, kBoth, 0},
    LetterKey{'H', Key::Home, kBoth, 0},     LetterKey{'F', Key::End, kBoth, 0},
    LetterKey{'P', Key::F1, kBoth, 0},       LetterKey{'Q', Key::F2, kBoth, 0},
    LetterKey{'R', Key::F3, kBoth, 0},       LetterKey{'S', Key::F4, kBoth, 0},
    LetterKey{'Z', Key::BackTab, kCsi, 0},   LetterKey{'a', Key::Up, kCsi, kShift},
    LetterKey{'b', Key::Down, kCsi, kShift}, LetterKey{'c', Key::Right, kCsi, kShift},
    LetterKey{'d', Key::Left, kCsi, kShift}, LetterKey{'a', Key::Up, kSs3, kCtrl},
    LetterKey{'b', Key::Down, kSs3, kCtrl},  LetterKey{'c', Key::Right, kSs3, kCtrl},
    LetterKey{'d', Key::Left, kSs3, kCtrl},
};

// Sequences CSI n ~ and CSI n ; m ~, and rxvt's CSI n $, CSI n ^ and CSI n @.
struct NumberKey {
    int number;
    Key key;
};

constexpr std::array kNumberKeys{
    NumberKey{1, Key::Home}, NumberKey{2, Key::Insert}, NumberKey{3, Key::Delete},
    NumberKey{4, Key::End},  NumberKey{5, Key::PageUp}, NumberKey{6, Key::PageDown},
    NumberKey{7, Key::Home}, NumberKey{8, Key::End},    NumberKey{11, Key::F1},
    NumberKey{12, Key::F2},  NumberKey{13, Key::F3},    NumberKey{14, Key::F4},
    NumberKey{15, Key::F5},  NumberKey{17, Key::F6},    NumberKey{18, Key::F7},
    NumberKey{19, Key::F8},  NumberKey{20, Key::F9},    NumberKey{21, Key::F10},
    NumberKey{23, Key::F11}, NumberKey{24, Key::F12},
};

// The final bytes of the number keys and the modifier each gives; 0 for the xterm modifier
// parameter. rxvt's finals take the number alone.
struct NumberFinal {
    std::uint8_t final;
    int modifier;
};

constexpr std::array kNumberFinals{
    NumberFinal{'~', 0},
    NumberFinal{'$', kShift},
    NumberFinal{'^', kCtrl},
    NumberFinal{'@', kCtrlShift},
};

// The Linux console's CSI [ A..E.
constexpr std::array kLinuxFunctionKeys{Key::F1, Key::F2, Key::F3, Key::F4, Key::F5};

// ESC followed by a key of one of these rows is Alt with that key; the codes of a row run on
// from `firstCode`.
struct AltRow {
    std::string_view keys;
    std::uint8_t firstCode;
};

constexpr std::array kAltRows{
    AltRow{"qwertyuiop", 0x10},
    AltRow{"asdfghjkl", 0x1E},
    AltRow{"zxcvbnm", 0x2C},
    AltRow{"1234567890-=", 0x78},
};

// A UTF-8 lead byte in first..last starts a sequence of `length` bytes whose second byte
// lies in secondLow..secondHigh; the narrowed second byte rules out overlong forms,
// surrogates and code points past U+10FFFF. Lead bytes in no row are invalid.
struct Utf8Lead {
    std::uint8_t first;
    std::uint8_t last;
    std::size_t length;
    std::uint8_t secondLow;
    std::uint8_t secondHigh;
};

constexpr std::array kUtf8Leads{
    Utf8Lead{0xC2, 0xDF, 2, 0x80, 0xBF}, Utf8Lead{0xE0, 0xE0, 3, 0xA0, 0xBF},
    Utf8Lead{0xE1, 0xEC, 3, 0x80, 0xBF}, Utf8Lead{0xED, 0xED, 3, 0x80, 0x9F},
    Utf8Lead{0xEE, 0xEF, 3, 0x80, 0xBF}, Utf8Lead{0xF0, 0xF0, 4, 0x90, 0xBF},
    Utf8Lead{0xF1, 0xF3, 4, 0x80, 0xBF}, Utf8Lead{0xF4, 0xF4, 4, 0x80, 0x8F},
};

const Utf8Lead* FindUtf8Lead(std::uint8_t byte) {
    for (const Utf8Lead& lead : kUtf8Leads) {
        if (byte >= lead.first && byte <= lead.last) return &lead;
    }
    return nullptr;
}

constexpr bool IsParameterOrIntermediate(std::uint8_t byte) {
    return byte >= 0x20 && byte <= 0x3F;
}
constexpr bool IsFinal(std::uint8_t byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

KeyString ScanKey(std::uint8_t code) {
    return KeyString{'\0', static_cast<char>(code)};
}

void PushScan(KeyQueue& out, std::uint8_t code) {
    if (code != 0) Push(out, ScanKey(code));
}

// Backspace arrives as DEL or BS and is BS to the program; NUL is the Ctrl+2 key.
KeyString PlainKey(std::uint8_t byte) {
    if (byte == 0x7F || byte == 0x08) return KeyString(1, '\x08');
    if (byte == 0x00) return ScanKey(0x03);
    return KeyString(1, static_cast<char>(byte));
}

// 0 for a byte that is no Alt key of the table.
std::uint8_t AltCode(std::uint8_t byte) {
    const std::uint8_t lower =
        byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte + 0x20) : byte;
    for (const AltRow& row : kAltRows) {
        const std::size_t at = row.keys.find(static_cast<char>(lower));
        if (at != std::string_view::npos) return static_cast<std::uint8_t>(row.firstCode + at);
    }
    return 0;
}

// The xterm modifier parameter is 1 + a bit set (1 Shift, 2 Alt, 4 Ctrl, 8 Meta). Only a
// single Shift, Alt or Ctrl has scan codes; Meta, alone or not, and every combination give 0.
// An empty parameter (0) is the default, no modifier.
std::uint8_t CodeFor(Key key, int modifier) {
    const ScanCodes& codes = kScanCodes[static_cast<std::size_t>(key)];
    switch (modifier) {
        case 0:
        case 1:
            return codes.plain;
        case 2:
            return codes.shift;
        case 3:
            return codes.alt;
        case 5:
            return codes.ctrl;
        default:
            return 0;
    }
}

// The numbers of a parameter string such as "15;5". An empty number reads as 0 (the
// default); a number too large for any key saturates at kTooLarge.
struct Parameters {
    static constexpr int kTooLarge = 10000;
    std::array<int, 2> values{};
    std::size_t count = 0;
    bool valid = true;  // false: private markers, sub-parameters, intermediates, 3+ numbers
};

Parameters ParseParameters(std::span<const std::uint8_t> bytes) {
    Parameters parameters;
    for (const std::uint8_t byte : bytes) {
        if (parameters.count == 0) parameters.count = 1;
        if (byte >= '0' && byte <= '9') {
            int& value = parameters.values[parameters.count - 1];
            value = std::min(value * 10 + (byte - '0'), Parameters::kTooLarge);
        } else if (byte == ';' && parameters.count < parameters.values.size()) {
            ++parameters.count;
        } else {
            parameters.valid = false;
            break;
        }
    }
    return parameters;
}

// CSI n ~ with the modifier parameter (CSI n ; m ~), or one of rxvt's CSI n $, ^, @.
std::uint8_t NumberKeyCode(const Parameters& parameters, const NumberFinal& final) {
    if (parameters.count == 0) return 0;
    int modifier = final.modifier;
    if (modifier == 0) {
        modifier = parameters.count == 2 ? parameters.values[1] : 1;
    } else if (parameters.count != 1) {
        return 0;
    }
    for (const NumberKey& entry : kNumberKeys) {
        if (entry.number == parameters.values[0]) return CodeFor(entry.key, modifier);
    }
    return 0;
}

// The scan code of a complete CSI (`csi`) or SS3 sequence, 0 if it names none. SS3 takes an
// optional modifier directly (ESC O 5 P) as some terminals send it.
std::uint8_t SequenceCode(bool csi, std::span<const std::uint8_t> parameterBytes,
                          std::uint8_t final) {
    const Parameters parameters = ParseParameters(parameterBytes);
    if (!parameters.valid) return 0;
    for (const NumberFinal& entry : kNumberFinals) {
        if (entry.final == final) return csi ? NumberKeyCode(parameters, entry) : 0;
    }
    int modifier = 1;
    if (parameters.count == 2) {
        if (parameters.values[0] > 1) return 0;
        modifier = parameters.values[1];
    } else if (parameters.count == 1) {
        if (!csi) {
            modifier = parameters.values[0];
        } else if (parameters.values[0] > 1) {
            return 0;
        }
    }
    const Introducers introducer = csi ? kCsi : kSs3;
    for (const LetterKey& entry : kLetterKeys) {
        if (entry.final != final || (entry.introducers & introducer) == 0) continue;
        if (entry.modifier == 0) return CodeFor(entry.key, modifier);
        return parameters.count == 0 ? CodeFor(entry.key, entry.modifier) : 0;
    }
    return 0;
}

using Stage = KeyDecoder::Stage;

void Reset(KeyDecoder& decoder) {
    decoder = KeyDecoder{};
}

// Begins a CSI or SS3 sequence; `alt` when an ESC came before its introducer.
void BeginSequence(KeyDecoder& decoder, Stage stage, bool alt) {
    Reset(decoder);
    decoder.stage = stage;
    decoder.alt = alt;
}

// Each Continue* takes the next byte of the sequence under way and returns false when the
// byte cannot belong to it: the caller then drops the sequence and decodes the byte afresh.

bool ContinueEscape(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out) {
    if (byte == '[') {
        BeginSequence(decoder, Stage::Csi, false);
    } else if (byte == 'O') {
        BeginSequence(decoder, Stage::Ss3, false);
    } else if (byte == kEscape) {
        decoder.stage = Stage::DoubleEscape;
    } else if (byte == kCsiByte) {
        BeginSequence(decoder, Stage::Csi, true);
    } else if (byte == kSs3Byte) {
        BeginSequence(decoder, Stage::Ss3, true);
    } else if (byte >= 0x80 && FindUtf8Lead(byte) != nullptr) {
        decoder.stage = Stage::Utf8;
        decoder.alt = true;
        decoder.bytes[decoder.count++] = byte;
    } else {
        // Alt+Space is the space bar; any other byte is an Alt key or nothing.
        if (byte == ' ') {
            Push(out, KeyString(1, ' '));
        } else {
            PushScan(out, AltCode(byte));
        }
        Reset(decoder);
    }
    return true;
}

// ESC ESC [ and ESC ESC O, which some terminals send for Alt with a key that itself sends a
// sequence, go on as a sequence that will be dropped.
bool ContinueDoubleEscape(KeyDecoder& decoder, std::uint8_t byte) {
    if (byte != '[' && byte != 'O') return false;
    BeginSequence(decoder, byte == '[' ? Stage::Csi : Stage::Ss3, true);
    return true;
}

// A complete character is delivered as one 8-bit character when its code point fits one;
// U+009B and U+008F go on as the CSI and SS3 they encode.
bool ContinueUtf8(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out) {
    const Utf8Lead& lead = *FindUtf8Lead(decoder.bytes[0]);
    const bool second = decoder.count == 1;
    const std::uint8_t low = second ? lead.secondLow : std::uint8_t{0x80};
    const std::uint8_t high = second ? lead.secondHigh : std::uint8_t{0xBF};
    if (byte < low || byte > high) return false;
    decoder.bytes[decoder.count++] = byte;
    if (decoder.count < lead.length) return true;

    std::uint32_t codePoint = decoder.bytes[0] & (0x7Fu >> lead.length);
    for (std::size_t i = 1; i < lead.length; ++i) {
        codePoint = (codePoint << 6) | (decoder.bytes[i] & 0x3Fu);
    }
    const bool alt = decoder.alt;
    if (codePoint == kCsiByte) {
        BeginSequence(decoder, Stage::Csi, alt);
        return true;
    }
    if (codePoint == kSs3Byte) {
        BeginSequence(decoder, Stage::Ss3, alt);
        return true;
    }
    // Alt with a character beyond ASCII has no scan code.
    if (!alt && codePoint <= 0xFF) Push(out, KeyString(1, static_cast<char>(codePoint)));
    Reset(decoder);
    return true;
}

void Finish(KeyDecoder& decoder, std::uint8_t final, KeyQueue& out) {
    if (!decoder.alt && !decoder.overLong) {
        const std::span<const std::uint8_t> parameterBytes(decoder.bytes.data(), decoder.count);
        PushScan(out, SequenceCode(decoder.stage == Stage::Csi, parameterBytes, final));
    }
    Reset(decoder);
}

bool ContinueSequence(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out) {
    const bool csi = decoder.stage == Stage::Csi;
    const bool empty = decoder.count == 0 && !decoder.overLong;
    if (csi && empty && byte == '[') {
        decoder.stage = Stage::Linux;
        return true;
    }
    // rxvt's `$` is an intermediate byte by the rules, but it ends a sequence of its own.
    if (csi && !empty && decoder.digitsOnly && byte == '$') {
        Finish(decoder, byte, out);
        return true;
    }
    if (IsParameterOrIntermediate(byte)) {
        decoder.digitsOnly = decoder.digitsOnly && byte >= '0' && byte <= '9';
        if (decoder.count == decoder.bytes.size()) {
            decoder.overLong = true;
        } else {
            decoder.bytes[decoder.count++] = byte;
        }
        return true;
    }
    if (!IsFinal(byte)) return false;
    Finish(decoder, byte, out);
    return true;
}

bool ContinueLinux(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out) {
    if (byte < 0x20 || byte > 0x7E) return false;
    if (!decoder.alt && byte >= 'A' && byte <= 'E') {
        PushScan(out, CodeFor(kLinuxFunctionKeys[static_cast<std::size_t>(byte - 'A')], 1));
    }
    Reset(decoder);
    return true;
}

bool Continue(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out) {
    switch (decoder.stage) {
        case Stage::Idle:
            return false;
        case Stage::Escape:
            return ContinueEscape(decoder, byte, out);
        case Stage::DoubleEscape:
            return ContinueDoubleEscape(decoder, byte);
        case Stage::Utf8:
            return ContinueUtf8(decoder, byte, out);
        case Stage::Csi:
        case Stage::Ss3:
            return ContinueSequence(decoder, byte, out);
        case Stage::Linux:
            return ContinueLinux(decoder, byte, out);
    }
    return false;
}

// A byte with no sequence under way. Invalid UTF-8 lead bytes and stray continuation bytes
// are dropped.
void Start(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out) {
    if (byte == kEscape) {
        decoder.stage = Stage::Escape;
    } else if (byte == kCsiByte) {
        BeginSequence(decoder, Stage::Csi, false);
    } else if (byte == kSs3Byte) {
        BeginSequence(decoder, Stage::Ss3, false);
    } else if (byte >= 0x80 && FindUtf8Lead(byte) != nullptr) {
        decoder.stage = Stage::Utf8;
        decoder.bytes[decoder.count++] = byte;
    } else if (byte < 0x80) {
        Push(out, PlainKey(byte));
    }
}

// Digits only, saturated at kMaxEscapeDelayMs + 1 so that no value overflows.
constexpr int ParseDelay(std::string_view text) {
    if (text.empty()) return -1;
    int value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') return -1;
        value = std::min(value * 10 + (character - '0'), kMaxEscapeDelayMs + 1);
    }
    return value;
}

}  // namespace

// An empty KeyString means "no key", so it is never queued.
void Push(KeyQueue& queue, KeyString key) {
    if (key.empty() || queue.count == KeyQueue::kCapacity) return;
    queue.keys[(queue.head + queue.count) % KeyQueue::kCapacity] = key;
    ++queue.count;
}

KeyString Pop(KeyQueue& queue) {
    if (queue.count == 0) return {};
    const KeyString key = queue.keys[queue.head];
    queue.keys[queue.head].clear();
    queue.head = (queue.head + 1) % KeyQueue::kCapacity;
    --queue.count;
    return key;
}

void Feed(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out) {
    if (!Continue(decoder, byte, out)) {
        Reset(decoder);
        Start(decoder, byte, out);
    }
}

void Expire(KeyDecoder& decoder, KeyQueue& out) {
    if (decoder.stage == Stage::Escape) Push(out, KeyString(1, '\x1B'));
    Reset(decoder);
}

bool Pending(const KeyDecoder& decoder) {
    return decoder.stage != Stage::Idle;
}

int EscapeDelayMs(const char* value) {
    const int parsed = value == nullptr ? -1 : ParseDelay(value);
    if (parsed < 0) return kDefaultEscapeDelayMs;
    return std::clamp(parsed, kMinEscapeDelayMs, kMaxEscapeDelayMs);
}

}  // namespace console
