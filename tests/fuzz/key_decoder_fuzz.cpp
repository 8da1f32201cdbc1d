// libFuzzer target: the key decoder on any bytes, with the escape delay passing anywhere.
//
// Each input is decoded twice:
//  - as raw terminal bytes, the escape delay passing (Expire) after some of them: nothing
//    may crash, a byte gives at most one key and every key is a KeyString the program can
//    receive, and Expire gives at most the Escape key and leaves the decoder idle;
//  - as a stream of tokens whose keys are known without the decoder: plain bytes, UTF-8
//    characters, Alt keys (with ASCII and with UTF-8 characters), lone escapes, complete
//    CSI / SS3 / Linux console / rxvt sequences of any content, each with its introducer
//    written as ESC [ / ESC O, as 8-bit 9B / 8F, or as UTF-8 C2 9B / C2 8F, the same with
//    an ESC before them (Alt, always dropped), and unfinished sequences left for the delay
//    to pass, and a terminal's answers: OSC strings of any content (ESC ], 9D or C2 9D, ended
//    by BEL, ESC \ or 9C) and CSI sequences with a private marker. Every token must give
//    exactly its keys; a complete sequence at most one key of the scan-code table, never a
//    character, and the same key in each introducer form; an answer no key at all, and
//    itself as the one answer the decoder keeps; the decoder must be under way inside a
//    token and idle after every complete one, so that no byte of a sequence can leak into
//    the next token either.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

using console::KeyQueue;
using console::KeyString;
using terminal::Answer;
using terminal::KeyDecoder;

constexpr std::uint8_t kEsc = 0x1B;

std::string Printable(std::string_view bytes) {
    std::string text;
    for (char byte : bytes) {
        std::array<char, 8> hex{};
        std::snprintf(hex.data(), hex.size(), "%02X ", static_cast<unsigned char>(byte));
        text += hex.data();
    }
    return text;
}

[[noreturn]] void Fail(const char* what, std::string_view bytes = {}) {
    std::fprintf(stderr, "key decoder: %s [%s]\n", what, Printable(bytes).c_str());
    std::abort();
}

// The second characters of the scan-code table's keys, written out from the table itself
// rather than from the decoder.
bool IsTableCode(std::uint8_t code) {
    struct Range {
        std::uint8_t first;
        std::uint8_t last;
    };
    constexpr std::array kRanges{
        Range{0x03, 0x03},  // Ctrl+2
        Range{0x0F, 0x0F},  // Shift+Tab
        Range{0x10, 0x19},  // Alt+Q..P
        Range{0x1E, 0x26},  // Alt+A..L
        Range{0x2C, 0x32},  // Alt+Z..M
        Range{0x3B, 0x44},  // F1..F10
        Range{0x47, 0x49},  // Home, Up, PgUp
        Range{0x4B, 0x4B},  // Left
        Range{0x4D, 0x4D},  // Right
        Range{0x4F, 0x53},  // End, Down, PgDn, Ins, Del
        Range{0x54, 0x71},  // Shift, Ctrl, Alt + F1..F10
        Range{0x72, 0x77},  // Ctrl+PrtSc, Left, Right, End, PgDn, Home
        Range{0x78, 0x83},  // Alt+1..0, minus, equals
        Range{0x84, 0x8C},  // Ctrl+PgUp, F11, F12 under each modifier
    };
    return std::any_of(kRanges.begin(), kRanges.end(),
                       [code](Range r) { return code >= r.first && code <= r.last; });
}

bool IsValidKey(const KeyString& key) {
    if (key.size() == 1) return true;
    return key.size() == 2 && key[0] == '\0' && IsTableCode(static_cast<std::uint8_t>(key[1]));
}

KeyString Scan(std::uint8_t code) {
    return KeyString{'\0', static_cast<char>(code)};
}

// What a byte without a sequence gives.
KeyString PlainKey(std::uint8_t byte) {
    if (byte == 0x7F) return "\x08";
    if (byte == 0x00) return Scan(0x03);
    return KeyString(1, static_cast<char>(byte));
}

// What ESC followed by `byte` gives; empty for a key the table does not know.
KeyString AltKey(std::uint8_t byte) {
    constexpr std::array<std::pair<std::string_view, std::uint8_t>, 4> kRows{{
        {"qwertyuiop", 0x10},
        {"asdfghjkl", 0x1E},
        {"zxcvbnm", 0x2C},
        {"1234567890-=", 0x78},
    }};
    if (byte == ' ') return " ";
    const char lower = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 0x20 : byte);
    for (const auto& [keys, first] : kRows) {
        const std::size_t at = keys.find(lower);
        if (lower != '\0' && at != std::string_view::npos)
            return Scan(static_cast<std::uint8_t>(first + at));
    }
    return {};
}

std::string Utf8(std::uint32_t codePoint) {
    std::string bytes;
    auto add = [&bytes](std::uint32_t byte) { bytes += static_cast<char>(byte); };
    if (codePoint < 0x800) {
        add(0xC0 | (codePoint >> 6));
    } else if (codePoint < 0x10000) {
        add(0xE0 | (codePoint >> 12));
        add(0x80 | ((codePoint >> 6) & 0x3F));
    } else {
        add(0xF0 | (codePoint >> 18));
        add(0x80 | ((codePoint >> 12) & 0x3F));
        add(0x80 | ((codePoint >> 6) & 0x3F));
    }
    add(0x80 | (codePoint & 0x3F));
    return bytes;
}

// Surrogates have no UTF-8 form; their place is taken by the code points just below.
std::uint32_t NoSurrogate(std::uint32_t codePoint) {
    return codePoint >= 0xD800 && codePoint <= 0xDFFF ? codePoint - 0x800 : codePoint;
}

struct Decoding {
    KeyDecoder decoder;
    KeyQueue queue;
    std::vector<KeyString> keys;  // everything popped since the last Take

    void Drain() {
        for (KeyString key = console::Pop(queue); !key.empty(); key = console::Pop(queue))
            keys.push_back(key);
    }
    void FeedByte(std::uint8_t byte) {
        decoder.Feed(byte, queue);
        Drain();
    }
    void FeedAll(std::string_view bytes) {
        for (char byte : bytes)
            FeedByte(static_cast<std::uint8_t>(byte));
    }
    void Wait() {
        decoder.Expire(queue);
        Drain();
    }
    std::vector<KeyString> Take() { return std::exchange(keys, {}); }
    std::vector<Answer> TakeAnswers() {
        std::vector<Answer> answers;
        for (Answer answer; decoder.TakeAnswer(answer);)
            answers.push_back(answer);
        return answers;
    }
};

// Raw bytes; after a byte whose low bits are 0x0A the program has waited the escape delay.
void DecodeRaw(const std::uint8_t* data, std::size_t size) {
    Decoding d;
    for (std::size_t i = 0; i < size; ++i) {
        d.FeedByte(data[i]);
        if (d.keys.size() > 1) Fail("one byte gave more than one key");
        for (const KeyString& key : d.Take()) {
            if (!IsValidKey(key)) Fail("invalid key", key);
        }
        if ((data[i] & 0x0F) == 0x0A) {
            const bool pending = d.decoder.Pending();
            d.Wait();
            if (d.decoder.Pending()) Fail("a sequence is under way after Expire");
            if (d.keys.size() > (pending ? 1 : 0)) Fail("expire gave a key it should not");
            for (const KeyString& key : d.Take()) {
                if (key != "\x1B") Fail("expire gave a key other than Escape", key);
            }
        }
    }
}

enum class Token : std::uint8_t {
    Plain,
    Utf8,
    Alt,
    LoneEscape,
    Csi,
    Ss3,
    Linux,
    Rxvt,
    Unfinished,
    OscAnswer,
    CsiAnswer,
    kMaxValue = CsiAnswer,  // for ConsumeEnum
};

// U+008F, U+009B and U+009D are the SS3, CSI and OSC introducers, no characters.
bool IsIntroducer(std::uint32_t codePoint) {
    return codePoint == 0x8F || codePoint == 0x9B || codePoint == 0x9D;
}

std::uint32_t Character(FuzzedDataProvider& input, std::uint32_t least) {
    std::uint32_t codePoint =
        NoSurrogate(input.ConsumeIntegralInRange<std::uint32_t>(least, 0x10FFFF));
    if (IsIntroducer(codePoint)) ++codePoint;
    return codePoint;
}

// The three ways to write the introducers.
enum class Form : std::uint8_t { SevenBit, EightBit, Utf8 };

std::string Introducer(Form form, bool csi) {
    switch (form) {
        case Form::SevenBit:
            return csi ? "\x1B[" : "\x1BO";
        case Form::EightBit:
            return csi ? "\x9B" : "\x8F";
        case Form::Utf8:
            return csi ? "\xC2\x9B" : "\xC2\x8F";
    }
    return {};
}

Form ConsumeForm(FuzzedDataProvider& input) {
    return static_cast<Form>(input.ConsumeIntegralInRange<int>(0, 2));
}

// Parameter bytes, then intermediate bytes. rxvt's `$` ends a sequence whose parameters are
// digits only: with `ended` the body ends there and *ended says so; without, another
// intermediate takes its place.
std::string CsiBody(FuzzedDataProvider& input, bool* ended = nullptr) {
    std::string body;
    const std::size_t parameters = input.ConsumeIntegralInRange<std::size_t>(0, 40);
    for (std::size_t i = 0; i < parameters; ++i)
        body += static_cast<char>(input.ConsumeIntegralInRange<std::uint8_t>(0x30, 0x3F));
    const bool digitsOnly =
        !body.empty() && std::all_of(body.begin(), body.end(), [](char c) { return c <= '9'; });
    const std::size_t intermediates = input.ConsumeIntegralInRange<std::size_t>(0, 2);
    for (std::size_t i = 0; i < intermediates; ++i) {
        char byte = static_cast<char>(input.ConsumeIntegralInRange<std::uint8_t>(0x20, 0x2F));
        if (i == 0 && digitsOnly && byte == '$') {
            if (ended != nullptr) {
                *ended = true;
                return body + '$';
            }
            byte = '%';
        }
        body += byte;
    }
    return body;
}

std::uint8_t Final(FuzzedDataProvider& input) {
    return input.ConsumeIntegralInRange<std::uint8_t>(0x40, 0x7E);
}

// The bytes of one token and the keys it must give.
struct TokenBytes {
    std::string bytes;
    std::vector<KeyString> keys;
    bool sequence = false;  // a complete escape sequence: at most one key, from the table
    std::string sevenBit;   // for a sequence: its bytes with ESC [ / ESC O, to give the same key
    bool timed = false;     // finished by the escape delay, not by its last byte
    // An answer: the one the decoder must keep, its text whole (the decoder may cut it).
    bool answer = false;
    Answer::Kind kind = Answer::Kind::Osc;
    std::string text;
    std::uint8_t final = 0;
};

// A CSI with a private marker first is an answer, whatever follows.
bool IsPrivateMarker(char byte) {
    return byte >= 0x3C && byte <= 0x3F;
}

// The part of a CSI or SS3 sequence after its introducer; `csi` says which it is.
struct Body {
    std::string bytes;
    bool csi = true;
};

Body SequenceBody(Token token, FuzzedDataProvider& input) {
    switch (token) {
        case Token::Csi: {
            bool ended = false;
            std::string body = CsiBody(input, &ended);
            if (!ended) {
                std::uint8_t final = Final(input);
                if (body.empty() && final == '[') final = '~';  // that would open CSI [
                body += static_cast<char>(final);
            }
            return {body, true};
        }
        case Token::Ss3: {
            std::string body;
            if (input.ConsumeBool())
                body += static_cast<char>(input.ConsumeIntegralInRange<std::uint8_t>('0', '9'));
            body += static_cast<char>(Final(input));
            return {body, false};
        }
        case Token::Linux:
            return {
                "[" + std::string(1, static_cast<char>(
                                         input.ConsumeIntegralInRange<std::uint8_t>(0x20, 0x7E))),
                true};
        default: {
            // rxvt: a number, mostly one of the keys', and one of its finals.
            constexpr std::array<int, 10> kNumbers{1, 2, 3, 5, 7, 8, 11, 21, 23, 24};
            const int number = input.ConsumeBool()
                                   ? kNumbers[input.ConsumeIntegralInRange<std::size_t>(0, 9)]
                                   : input.ConsumeIntegralInRange<int>(0, 40);
            constexpr std::string_view kFinals = "$^@~";
            return {std::to_string(number) +
                        kFinals[input.ConsumeIntegralInRange<std::size_t>(0, kFinals.size() - 1)],
                    true};
        }
    }
}

TokenBytes MakeToken(FuzzedDataProvider& input) {
    TokenBytes t;
    const std::string esc(1, static_cast<char>(kEsc));
    const Token token = input.ConsumeEnum<Token>();
    switch (token) {
        case Token::Plain: {
            std::uint8_t byte = input.ConsumeIntegralInRange<std::uint8_t>(0x00, 0x7F);
            if (byte == kEsc) byte = 'e';
            t.bytes = std::string(1, static_cast<char>(byte));
            t.keys = {PlainKey(byte)};
            break;
        }
        case Token::Utf8: {
            const std::uint32_t codePoint = Character(input, 0x80);
            t.bytes = Utf8(codePoint);
            if (codePoint <= 0xFF) t.keys = {KeyString(1, static_cast<char>(codePoint))};
            break;
        }
        case Token::Alt: {
            // Alt with a character beyond ASCII has no scan code.
            if (input.ConsumeBool()) {
                t.bytes = esc + Utf8(Character(input, 0x80));
                break;
            }
            std::uint8_t byte = input.ConsumeIntegralInRange<std::uint8_t>(0x00, 0x7F);
            if (byte == kEsc || byte == '[' || byte == 'O' || byte == ']') byte = 'o';
            t.bytes = esc + static_cast<char>(byte);
            if (KeyString key = AltKey(byte); !key.empty()) t.keys = {key};
            break;
        }
        case Token::LoneEscape:
            t.bytes = esc;
            t.keys = {"\x1B"};
            t.timed = true;
            break;
        case Token::Csi:
        case Token::Ss3:
        case Token::Linux:
        case Token::Rxvt: {
            const Body body = SequenceBody(token, input);
            const Form form = ConsumeForm(input);
            // With an ESC before it, Alt with the key: always dropped.
            const bool alt = input.ConsumeIntegralInRange<int>(0, 3) == 0;
            t.bytes = (alt ? esc : "") + Introducer(form, body.csi) + body.bytes;
            t.sequence = !alt;
            t.sevenBit = Introducer(Form::SevenBit, body.csi) + body.bytes;
            if (!alt && token == Token::Csi && IsPrivateMarker(body.bytes[0])) {
                t.answer = true;
                t.kind = Answer::Kind::Csi;
                t.text = body.bytes.substr(0, body.bytes.size() - 1);
                t.final = static_cast<std::uint8_t>(body.bytes.back());
            }
            break;
        }
        case Token::OscAnswer: {
            constexpr std::array<std::string_view, 3> kIntroducers{"\x1B]", "\x9D", "\xC2\x9D"};
            constexpr std::array<std::string_view, 3> kTerminators{"\x07", "\x1B\\", "\x9C"};
            const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 80);
            for (std::size_t i = 0; i < length; ++i) {
                // Any byte but the terminators' and the ones that end a string unfinished.
                auto byte = input.ConsumeIntegral<std::uint8_t>();
                if (byte == 0x07 || byte == kEsc || byte == 0x9C || byte == 0x18 || byte == 0x1A)
                    byte = ';';
                t.text += static_cast<char>(byte);
            }
            t.bytes = std::string(kIntroducers[input.ConsumeIntegralInRange<std::size_t>(0, 2)]) +
                      t.text +
                      std::string(kTerminators[input.ConsumeIntegralInRange<std::size_t>(0, 2)]);
            t.answer = true;
            break;
        }
        case Token::CsiAnswer: {
            const std::string marker(
                1, static_cast<char>(input.ConsumeIntegralInRange<int>(0x3C, 0x3F)));
            const std::string body = marker + CsiBody(input);
            t.final = Final(input);
            t.bytes = Introducer(ConsumeForm(input), true) + body + static_cast<char>(t.final);
            t.answer = true;
            t.kind = Answer::Kind::Csi;
            t.text = body;
            break;
        }
        case Token::Unfinished: {
            // A proper prefix of a sequence, at least two bytes when it starts with ESC so
            // that it is no lone escape.
            std::string whole;
            switch (input.ConsumeIntegralInRange<int>(0, 5)) {
                case 0:
                    whole = (input.ConsumeBool() ? esc : "") +
                            Introducer(ConsumeForm(input), true) + CsiBody(input) + "A";
                    break;
                case 1:
                    whole = Introducer(ConsumeForm(input), false) + "5P";
                    break;
                case 2:
                    whole = Introducer(ConsumeForm(input), true) + "[A";
                    break;
                case 4:
                    whole = input.ConsumeBool() ? "\x9D"
                                                  "4;1;rgb:0/0/0\x07"
                                                : esc + "]4;1;rgb:0/0/0" + esc + "\\";
                    break;
                case 3:
                    whole = Utf8(
                        NoSurrogate(input.ConsumeIntegralInRange<std::uint32_t>(0x800, 0xFFFF)));
                    break;
                default:
                    whole = esc + Utf8(Character(input, 0x80));
            }
            const std::size_t least = whole[0] == static_cast<char>(kEsc) ? 2 : 1;
            t.bytes =
                whole.substr(0, input.ConsumeIntegralInRange<std::size_t>(least, whole.size() - 1));
            t.timed = true;
            break;
        }
    }
    return t;
}

void DecodeTokens(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Decoding d;
    std::string stream;  // everything fed so far, for the report
    for (int count = 0; count < 2000 && input.remaining_bytes() > 0; ++count) {
        const TokenBytes t = MakeToken(input);
        for (std::size_t i = 0; i < t.bytes.size(); ++i) {
            d.FeedByte(static_cast<std::uint8_t>(t.bytes[i]));
            const bool inside = t.timed || i + 1 < t.bytes.size();
            if (inside && !d.keys.empty()) Fail("a key came inside a token", stream + t.bytes);
            if (d.decoder.Pending() != inside)
                Fail(inside ? "a token's sequence ended early" : "a token left a sequence open",
                     stream + t.bytes);
        }
        stream += t.bytes;
        if (t.timed) {
            d.Wait();
            if (d.decoder.Pending()) Fail("a sequence is under way after Expire", stream);
        }

        const std::vector<Answer> answers = d.TakeAnswers();
        if (answers.size() != (t.answer ? 1U : 0U))
            Fail(t.answer ? "an answer was not kept as one" : "a token gave an answer", stream);
        if (t.answer) {
            // At least 30 bytes are kept (a CSI's parameters), and `cut` says what is left out.
            const Answer& got = answers[0];
            if (got.kind != t.kind || got.final != t.final || !t.text.starts_with(got.Text()) ||
                got.length < std::min<std::size_t>(t.text.size(), 30) ||
                got.cut != (got.length < t.text.size()))
                Fail("an answer was kept with another text", stream);
        }
        const std::vector<KeyString> keys = d.Take();
        if (t.answer && !t.sequence) {
            if (!keys.empty()) Fail("an answer gave a key", stream);
        } else if (t.sequence) {
            if (keys.size() > 1) Fail("a sequence gave more than one key", stream);
            if (keys.size() == 1 && (keys[0].size() != 2 || !IsValidKey(keys[0])))
                Fail("a sequence gave a character or an unknown code", stream);
            Decoding sevenBit;
            sevenBit.FeedAll(t.sevenBit);
            if (sevenBit.decoder.Pending() || sevenBit.Take() != keys)
                Fail("a sequence gave another key than with ESC [ or ESC O", stream);
        } else if (keys != t.keys) {
            Fail("a token gave other keys than its own", stream);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DecodeRaw(data, size);
    DecodeTokens(data, size);
    return 0;
}
