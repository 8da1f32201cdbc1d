// libFuzzer target: the key decoder on any bytes arriving at any times.
//
// Each input is decoded twice:
//  - as raw terminal bytes, with the gaps between them also taken from the input: nothing
//    may crash, every key must be a KeyString the program can receive, and the deadline
//    must agree with what the decoder holds;
//  - as a stream of tokens whose keys are known without the decoder: plain bytes, UTF-8
//    characters, Alt keys, lone escapes, complete CSI / SS3 / Linux console sequences of
//    any content, and unfinished sequences left to time out. Every token must give exactly
//    its keys, a complete sequence at most one key of the scan-code table and never a
//    character, and the decoder must be idle after every complete token, so that no byte
//    of a sequence can leak into the next token either.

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

#include "console/key_decoder.h"

namespace {

using console::Deadline;
using console::Expire;
using console::Feed;
using console::kEscapeTimeoutMs;
using console::KeyDecoder;
using console::KeyQueue;
using console::KeyString;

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
    std::int64_t now = 1'000'000;
    std::vector<KeyString> keys;  // everything popped since the last Take

    void Drain() {
        for (KeyString key = console::Pop(queue); !key.empty(); key = console::Pop(queue))
            keys.push_back(key);
    }
    void FeedByte(std::uint8_t byte) {
        Feed(decoder, byte, now, queue);
        const std::int64_t deadline = Deadline(decoder);
        if (deadline != -1 && deadline != now + kEscapeTimeoutMs)
            Fail("deadline is not the timeout after the last byte");
        Drain();
    }
    std::vector<KeyString> Take() { return std::exchange(keys, {}); }
};

// Raw bytes; the gap before byte i comes from the input read backwards.
void DecodeRaw(const std::uint8_t* data, std::size_t size) {
    constexpr std::array<std::int64_t, 8> kGaps{
        0, 0, 1, 10, 30, kEscapeTimeoutMs - 1, kEscapeTimeoutMs, 500};
    Decoding d;
    for (std::size_t i = 0; i < size; ++i) {
        d.now += kGaps[data[size - 1 - i] >> 5];
        d.FeedByte(data[i]);
        if (d.keys.size() > 2) Fail("one byte gave more than two keys");
        for (const KeyString& key : d.Take()) {
            if (!IsValidKey(key)) Fail("invalid key", key);
        }
        // Now and then the poll loop finds the deadline passed before the next byte.
        if ((data[i] & 0x0F) == 0x0A && Deadline(d.decoder) >= 0) {
            d.now = Deadline(d.decoder);
            Expire(d.decoder, d.now, d.queue);
            d.Drain();
            if (Deadline(d.decoder) != -1) Fail("expire at the deadline left a sequence");
            if (d.keys.size() > 1) Fail("expire gave more than one key");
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
    Unfinished,
    kMaxValue = Unfinished,  // for ConsumeEnum
};

std::string CsiBody(FuzzedDataProvider& input) {
    std::string body;
    const std::size_t parameters = input.ConsumeIntegralInRange<std::size_t>(0, 40);
    for (std::size_t i = 0; i < parameters; ++i)
        body += static_cast<char>(input.ConsumeIntegralInRange<std::uint8_t>(0x30, 0x3F));
    const std::size_t intermediates = input.ConsumeIntegralInRange<std::size_t>(0, 2);
    for (std::size_t i = 0; i < intermediates; ++i)
        body += static_cast<char>(input.ConsumeIntegralInRange<std::uint8_t>(0x20, 0x2F));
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
    bool timed = false;     // finished by the timeout, not by its last byte
};

TokenBytes MakeToken(FuzzedDataProvider& input) {
    TokenBytes t;
    const std::string esc(1, static_cast<char>(kEsc));
    switch (input.ConsumeEnum<Token>()) {
        case Token::Plain: {
            std::uint8_t byte = input.ConsumeIntegralInRange<std::uint8_t>(0x00, 0x7F);
            if (byte == kEsc) byte = 'e';
            t.bytes = std::string(1, static_cast<char>(byte));
            t.keys = {PlainKey(byte)};
            break;
        }
        case Token::Utf8: {
            const std::uint32_t codePoint =
                NoSurrogate(input.ConsumeIntegralInRange<std::uint32_t>(0x80, 0x10FFFF));
            t.bytes = Utf8(codePoint);
            if (codePoint <= 0xFF) t.keys = {KeyString(1, static_cast<char>(codePoint))};
            break;
        }
        case Token::Alt: {
            std::uint8_t byte = input.ConsumeIntegralInRange<std::uint8_t>(0x00, 0x7F);
            if (byte == kEsc || byte == '[' || byte == 'O') byte = 'o';
            t.bytes = esc + static_cast<char>(byte);
            if (KeyString key = AltKey(byte); !key.empty()) t.keys = {key};
            break;
        }
        case Token::LoneEscape:
            t.bytes = esc;
            t.keys = {"\x1B"};
            t.timed = true;
            break;
        case Token::Csi: {
            t.bytes = esc + "[" + CsiBody(input);
            std::uint8_t final = Final(input);
            if (t.bytes.size() == 2 && final == '[') final = '~';  // that would open ESC [ [
            t.bytes += static_cast<char>(final);
            t.sequence = true;
            break;
        }
        case Token::Ss3: {
            t.bytes = esc + "O";
            if (input.ConsumeBool())
                t.bytes += static_cast<char>(input.ConsumeIntegralInRange<std::uint8_t>('0', '9'));
            t.bytes += static_cast<char>(Final(input));
            t.sequence = true;
            break;
        }
        case Token::Linux:
            t.bytes = esc + "[[" +
                      static_cast<char>(input.ConsumeIntegralInRange<std::uint8_t>(0x20, 0x7E));
            t.sequence = true;
            break;
        case Token::Unfinished: {
            // A proper prefix of a sequence, at least two bytes so that it is no lone escape.
            std::string whole;
            switch (input.ConsumeIntegralInRange<int>(0, 3)) {
                case 0:
                    whole = esc + "[" + CsiBody(input) + "A";
                    break;
                case 1:
                    whole = esc + "O5P";
                    break;
                case 2:
                    whole = esc + "[[A";
                    break;
                default:
                    whole = Utf8(
                        NoSurrogate(input.ConsumeIntegralInRange<std::uint32_t>(0x800, 0xFFFF)));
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
            if (i > 0) d.now += input.ConsumeIntegralInRange<std::int64_t>(0, kEscapeTimeoutMs - 1);
            d.FeedByte(static_cast<std::uint8_t>(t.bytes[i]));
        }
        stream += t.bytes;
        if (t.timed) {
            if (!d.keys.empty()) Fail("a key came before the timeout", stream);
            if (Deadline(d.decoder) != d.now + kEscapeTimeoutMs)
                Fail("an unfinished sequence has no deadline", stream);
            // The next byte comes after the timeout; either Expire or that byte finishes it.
            d.now += kEscapeTimeoutMs + input.ConsumeIntegralInRange<std::int64_t>(0, 100);
            if (input.ConsumeBool()) {
                Expire(d.decoder, d.now, d.queue);
                d.Drain();
            } else {
                d.FeedByte('k');
                stream += 'k';
                if (d.keys.empty() || d.keys.back() != "k")
                    Fail("the byte after a timeout was lost", stream);
                d.keys.pop_back();
            }
        }
        if (Deadline(d.decoder) != -1) Fail("the decoder is not idle after a whole token", stream);

        const std::vector<KeyString> keys = d.Take();
        if (t.sequence) {
            if (keys.size() > 1) Fail("a sequence gave more than one key", stream);
            if (keys.size() == 1 && (keys[0].size() != 2 || !IsValidKey(keys[0])))
                Fail("a sequence gave a character or an unknown code", stream);
        } else if (keys != t.keys) {
            Fail("a token gave other keys than its own", stream);
        }
        d.now += input.ConsumeIntegralInRange<std::int64_t>(0, 200);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DecodeRaw(data, size);
    DecodeTokens(data, size);
    return 0;
}
