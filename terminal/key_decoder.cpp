#include "terminal/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

#include "console/pc_keys.h"

namespace terminal {

using console::KeyQueue;
using console::KeyString;
using console::Modifier;
using console::PcKey;
using console::Push;
namespace {

constexpr std::uint8_t kEscape = 0x1B;
// The 8-bit introducers, the same as ESC [ and ESC O.
constexpr std::uint8_t kCsiByte = 0x9B;
constexpr std::uint8_t kSs3Byte = 0x8F;
// The OSC introducer and the string terminator, in their 8-bit forms (ESC ] and ESC \).
constexpr std::uint8_t kOscByte = 0x9D;
constexpr std::uint8_t kStByte = 0x9C;
constexpr std::uint8_t kBell = 0x07;
// Cancel and substitute: they end a control string under way, which is then dropped.
constexpr std::uint8_t kCancel = 0x18;
constexpr std::uint8_t kSubstitute = 0x1A;

// Sequences ending in a letter, after CSI and/or SS3 (`introducers`). With `modifier` 0 the
// sequence may carry the xterm modifier: CSI 1 ; m x, SS3 m x. rxvt's Shift and Ctrl arrows
// carry theirs in the letter itself and take no parameters.
enum Introducers : std::uint8_t { kCsi = 1, kSs3 = 2, kBoth = kCsi | kSs3 };

struct LetterKey {
    std::uint8_t final;
    PcKey key;
    Introducers introducers;
    int modifier;
};

constexpr int kShift = 2;
constexpr int kCtrl = 5;
constexpr int kCtrlShift = 6;

constexpr std::array kLetterKeys{
    LetterKey{'A', PcKey::Up, kBoth, 0},       LetterKey{'B', PcKey::Down, kBoth, 0},
    LetterKey{'C', PcKey::Right, kBoth, 0},    LetterKey{'D', PcKey::Left, kBoth, 0},
    LetterKey{'H', PcKey::Home, kBoth, 0},     LetterKey{'F', PcKey::End, kBoth, 0},
    LetterKey{'P', PcKey::F1, kBoth, 0},       LetterKey{'Q', PcKey::F2, kBoth, 0},
    LetterKey{'R', PcKey::F3, kBoth, 0},       LetterKey{'S', PcKey::F4, kBoth, 0},
    LetterKey{'Z', PcKey::BackTab, kCsi, 0},   LetterKey{'a', PcKey::Up, kCsi, kShift},
    LetterKey{'b', PcKey::Down, kCsi, kShift}, LetterKey{'c', PcKey::Right, kCsi, kShift},
    LetterKey{'d', PcKey::Left, kCsi, kShift}, LetterKey{'a', PcKey::Up, kSs3, kCtrl},
    LetterKey{'b', PcKey::Down, kSs3, kCtrl},  LetterKey{'c', PcKey::Right, kSs3, kCtrl},
    LetterKey{'d', PcKey::Left, kSs3, kCtrl},
};

// Sequences CSI n ~ and CSI n ; m ~, and rxvt's CSI n $, CSI n ^ and CSI n @.
struct NumberKey {
    int number;
    PcKey key;
};

constexpr std::array kNumberKeys{
    NumberKey{1, PcKey::Home}, NumberKey{2, PcKey::Insert}, NumberKey{3, PcKey::Delete},
    NumberKey{4, PcKey::End},  NumberKey{5, PcKey::PageUp}, NumberKey{6, PcKey::PageDown},
    NumberKey{7, PcKey::Home}, NumberKey{8, PcKey::End},    NumberKey{11, PcKey::F1},
    NumberKey{12, PcKey::F2},  NumberKey{13, PcKey::F3},    NumberKey{14, PcKey::F4},
    NumberKey{15, PcKey::F5},  NumberKey{17, PcKey::F6},    NumberKey{18, PcKey::F7},
    NumberKey{19, PcKey::F8},  NumberKey{20, PcKey::F9},    NumberKey{21, PcKey::F10},
    NumberKey{23, PcKey::F11}, NumberKey{24, PcKey::F12},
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
constexpr std::array kLinuxFunctionKeys{PcKey::F1, PcKey::F2, PcKey::F3, PcKey::F4, PcKey::F5};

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
// The first parameter byte of a CSI that no key sends: answers such as CSI ? 64 ; 1 c.
constexpr bool IsPrivateMarker(std::uint8_t byte) {
    return byte >= 0x3C && byte <= 0x3F;
}

void PushScan(KeyQueue& out, std::uint8_t code) {
    if (code != 0) Push(out, console::ScanKey(code));
}

// Backspace arrives as DEL or BS and is BS to the program; NUL is the Ctrl+2 key.
KeyString PlainKey(std::uint8_t byte) {
    if (byte == 0x7F || byte == 0x08) return KeyString(1, '\x08');
    if (byte == 0x00) return console::ScanKey(console::kCtrl2Code);
    return KeyString(1, static_cast<char>(byte));
}

// The xterm modifier parameter is 1 + a bit set (1 Shift, 2 Alt, 4 Ctrl, 8 Meta). Only a
// single Shift, Alt or Ctrl has scan codes; Meta, alone or not, and every combination give 0.
// An empty parameter (0) is the default, no modifier.
std::uint8_t CodeFor(PcKey key, int modifier) {
    switch (modifier) {
        case 0:
        case 1:
            return console::PcKeyCode(key, Modifier::None);
        case 2:
            return console::PcKeyCode(key, Modifier::Shift);
        case 3:
            return console::PcKeyCode(key, Modifier::Alt);
        case 5:
            return console::PcKeyCode(key, Modifier::Ctrl);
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

}  // namespace

// The decoder's steps, each on the decoder's own state.
struct KeyDecoder::Steps {
    using Stage = KeyDecoder::Stage;

    // Begins a CSI or SS3 sequence; `alt` when an ESC came before its introducer.
    static void BeginSequence(KeyDecoder& decoder, Stage stage, bool alt) {
        decoder.Reset();
        decoder.stage_ = stage;
        decoder.alt_ = alt;
    }

    // Each Continue* takes the next byte of the sequence under way and returns false when the
    // byte cannot belong to it: the caller then drops the sequence and decodes the byte afresh.

    static bool ContinueEscape(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out) {
        if (byte == '[') {
            BeginSequence(decoder, Stage::Csi, false);
        } else if (byte == 'O') {
            BeginSequence(decoder, Stage::Ss3, false);
        } else if (byte == kEscape) {
            decoder.stage_ = Stage::DoubleEscape;
        } else if (byte == kCsiByte) {
            BeginSequence(decoder, Stage::Csi, true);
        } else if (byte == kSs3Byte) {
            BeginSequence(decoder, Stage::Ss3, true);
        } else if (byte == ']') {
            BeginSequence(decoder, Stage::Osc, false);
        } else if (byte >= 0x80 && FindUtf8Lead(byte) != nullptr) {
            decoder.stage_ = Stage::Utf8;
            decoder.alt_ = true;
            decoder.bytes_[decoder.count_++] = byte;
        } else {
            // Alt+Space is the space bar; any other byte is an Alt key or nothing.
            if (byte == ' ') {
                Push(out, KeyString(1, ' '));
            } else {
                PushScan(out, console::AltCode(static_cast<char>(byte)));
            }
            decoder.Reset();
        }
        return true;
    }

    // ESC ESC [ and ESC ESC O, which some terminals send for Alt with a key that itself sends a
    // sequence, go on as a sequence that will be dropped; so does ESC ESC ], a string.
    static bool ContinueDoubleEscape(KeyDecoder& decoder, std::uint8_t byte) {
        if (byte == ']') {
            BeginSequence(decoder, Stage::Osc, true);
            return true;
        }
        if (byte != '[' && byte != 'O') return false;
        BeginSequence(decoder, byte == '[' ? Stage::Csi : Stage::Ss3, true);
        return true;
    }

    // A complete character is delivered as one 8-bit character when its code point fits one;
    // U+009B and U+008F go on as the CSI and SS3 they encode.
    static bool ContinueUtf8(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out) {
        const Utf8Lead& lead = *FindUtf8Lead(decoder.bytes_[0]);
        const bool second = decoder.count_ == 1;
        const std::uint8_t low = second ? lead.secondLow : std::uint8_t{0x80};
        const std::uint8_t high = second ? lead.secondHigh : std::uint8_t{0xBF};
        if (byte < low || byte > high) return false;
        decoder.bytes_[decoder.count_++] = byte;
        if (decoder.count_ < lead.length) return true;

        std::uint32_t codePoint = decoder.bytes_[0] & (0x7Fu >> lead.length);
        for (std::size_t i = 1; i < lead.length; ++i) {
            codePoint = (codePoint << 6) | (decoder.bytes_[i] & 0x3Fu);
        }
        const bool alt = decoder.alt_;
        if (codePoint == kCsiByte) {
            BeginSequence(decoder, Stage::Csi, alt);
            return true;
        }
        if (codePoint == kSs3Byte) {
            BeginSequence(decoder, Stage::Ss3, alt);
            return true;
        }
        if (codePoint == kOscByte) {
            BeginSequence(decoder, Stage::Osc, alt);
            return true;
        }
        // Alt with a character beyond ASCII has no scan code.
        if (!alt && codePoint <= 0xFF) Push(out, KeyString(1, static_cast<char>(codePoint)));
        decoder.Reset();
        return true;
    }

    static void Finish(KeyDecoder& decoder, std::uint8_t final, KeyQueue& out) {
        const bool answer = decoder.stage_ == Stage::Csi && !decoder.alt_ && decoder.count_ > 0 &&
                            IsPrivateMarker(decoder.bytes_[0]);
        if (answer) {
            Answer& csi = decoder.answer_;
            csi = Answer{};
            csi.kind = Answer::Kind::Csi;
            csi.final = final;
            csi.length = std::min(decoder.count_, csi.text.size());
            std::copy_n(decoder.bytes_.begin(), csi.length, csi.text.begin());
            csi.cut = decoder.overLong_ || decoder.count_ > csi.text.size();
            Keep(decoder);
        } else if (!decoder.alt_ && !decoder.overLong_) {
            const std::span<const std::uint8_t> parameterBytes(decoder.bytes_.data(),
                                                               decoder.count_);
            PushScan(out, SequenceCode(decoder.stage_ == Stage::Csi, parameterBytes, final));
        }
        decoder.Reset();
    }

    static bool ContinueSequence(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out) {
        const bool csi = decoder.stage_ == Stage::Csi;
        const bool empty = decoder.count_ == 0 && !decoder.overLong_;
        if (csi && empty && byte == '[') {
            decoder.stage_ = Stage::Linux;
            return true;
        }
        // rxvt's `$` is an intermediate byte by the rules, but it ends a sequence of its own.
        if (csi && !empty && decoder.digitsOnly_ && byte == '$') {
            Finish(decoder, byte, out);
            return true;
        }
        if (IsParameterOrIntermediate(byte)) {
            decoder.digitsOnly_ = decoder.digitsOnly_ && byte >= '0' && byte <= '9';
            if (decoder.count_ == decoder.bytes_.size()) {
                decoder.overLong_ = true;
            } else {
                decoder.bytes_[decoder.count_++] = byte;
            }
            return true;
        }
        if (!IsFinal(byte)) return false;
        Finish(decoder, byte, out);
        return true;
    }

    // The answer under way taken whole into the kept ones (unless they are full).
    static void Keep(KeyDecoder& decoder) {
        if (decoder.answerCount_ < decoder.answers_.size())
            decoder.answers_[decoder.answerCount_++] = decoder.answer_;
    }

    // An OSC string's bytes up to its terminator (BEL, ST, or an ESC); CAN and SUB end it
    // unfinished, and it is dropped.
    static bool ContinueOsc(KeyDecoder& decoder, std::uint8_t byte) {
        Answer& osc = decoder.answer_;
        if (byte == kBell || byte == kStByte) {
            if (!decoder.alt_) Keep(decoder);
            decoder.Reset();
            return true;
        }
        if (byte == kEscape) {
            decoder.stage_ = Stage::OscEscape;
            return true;
        }
        if (byte == kCancel || byte == kSubstitute) {
            decoder.Reset();
            return true;
        }
        if (osc.length < osc.text.size()) {
            osc.text[osc.length++] = static_cast<char>(byte);
        } else {
            osc.cut = true;
        }
        return true;
    }

    static bool ContinueOscEscape(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out) {
        // ESC \ is ST. rxvt-unicode ends its answers with an ESC alone: another ESC then
        // begins what comes next. An ESC before anything else also ends the string, and
        // goes on with this byte as the sequence it begins (an arrow key's, say).
        if (!decoder.alt_) Keep(decoder);
        decoder.Reset();
        if (byte == '\\') return true;
        decoder.stage_ = Stage::Escape;
        return byte == kEscape || Continue(decoder, byte, out);
    }

    static bool ContinueLinux(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out) {
        if (byte < 0x20 || byte > 0x7E) return false;
        if (!decoder.alt_ && byte >= 'A' && byte <= 'E') {
            PushScan(out, CodeFor(kLinuxFunctionKeys[static_cast<std::size_t>(byte - 'A')], 1));
        }
        decoder.Reset();
        return true;
    }

    static bool Continue(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out) {
        switch (decoder.stage_) {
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
            case Stage::Osc:
                return ContinueOsc(decoder, byte);
            case Stage::OscEscape:
                return ContinueOscEscape(decoder, byte, out);
        }
        return false;
    }

    // A byte with no sequence under way. Invalid UTF-8 lead bytes and stray continuation bytes
    // are dropped.
    static void Start(KeyDecoder& decoder, std::uint8_t byte, KeyQueue& out) {
        if (byte == kEscape) {
            decoder.stage_ = Stage::Escape;
        } else if (byte == kCsiByte) {
            BeginSequence(decoder, Stage::Csi, false);
        } else if (byte == kSs3Byte) {
            BeginSequence(decoder, Stage::Ss3, false);
        } else if (byte == kOscByte) {
            BeginSequence(decoder, Stage::Osc, false);
        } else if (byte >= 0x80 && FindUtf8Lead(byte) != nullptr) {
            decoder.stage_ = Stage::Utf8;
            decoder.bytes_[decoder.count_++] = byte;
        } else if (byte < 0x80) {
            Push(out, PlainKey(byte));
        }
    }
};

namespace {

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

void KeyDecoder::Feed(std::uint8_t byte, KeyQueue& out) {
    if (!Steps::Continue(*this, byte, out)) {
        Reset();
        Steps::Start(*this, byte, out);
    }
}

void KeyDecoder::Expire(KeyQueue& out) {
    if (stage_ == Stage::Escape) Push(out, KeyString(1, '\x1B'));
    Reset();
}

bool KeyDecoder::TakeAnswer(Answer& answer) {
    if (answerCount_ == 0) return false;
    answer = answers_[0];
    std::copy(answers_.begin() + 1, answers_.begin() + static_cast<std::ptrdiff_t>(answerCount_),
              answers_.begin());
    --answerCount_;
    return true;
}

void KeyDecoder::Reset() {
    stage_ = Stage::Idle;
    answer_ = Answer{};
    alt_ = false;
    overLong_ = false;
    digitsOnly_ = true;
    bytes_ = {};
    count_ = 0;
}

int EscapeDelayMs(const char* value) {
    const int parsed = value == nullptr ? -1 : ParseDelay(value);
    if (parsed < 0) return kDefaultEscapeDelayMs;
    return std::clamp(parsed, kMinEscapeDelayMs, kMaxEscapeDelayMs);
}

}  // namespace terminal
