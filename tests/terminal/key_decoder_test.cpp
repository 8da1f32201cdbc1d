// The key decoder: terminal bytes in, KeyStrings out, and Expire when the program has waited
// the escape delay with nothing more to read.

#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {
namespace {

using console::KeyQueue;
using console::KeyString;
using console::Pop;

using Keys = std::vector<KeyString>;

constexpr char kEsc = '\x1B';

// The two-character KeyString of a key of the scan-code table.
KeyString Scan(int code) {
    // The leading NUL sets a scan-code key apart from a character: Scan(0x48), the up arrow, is
    // the two bytes 00 48, while a typed H is the single byte 48. The cast is explicit because
    // codes run past 0x7F, such as 0x84 for Ctrl+Page Up.
    return KeyString{'\0', static_cast<char>(code)};
}

// Joining at run time keeps the ESC apart from what follows. In a single literal, "\x1Ba" would be
// read as one hex escape, since a is a hex digit, but Esc("a") gives the two bytes 1B 61. Calls
// nest: Esc(Esc("[A")) is ESC ESC [ A.
std::string Esc(std::string_view rest) {
    return std::string(1, kEsc) + std::string(rest);
}

Keys Drain(KeyQueue& queue) {
    Keys keys;
    // An empty KeyString from Pop means the queue has run out. The NUL key does not end the loop
    // early, because it is queued as the two-character Scan(0x03) and so is not empty.
    for (KeyString key = Pop(queue); !key.empty(); key = Pop(queue))
        keys.push_back(key);
    return keys;
}

void FeedAll(KeyDecoder& decoder, std::string_view bytes, KeyQueue& queue) {
    // The view carries its length, so a NUL byte is fed like any other. The cast goes through an
    // unsigned type because char may be signed, and 0x9B must reach the decoder as 155, not as a
    // negative number.
    for (char byte : bytes)
        decoder.Feed(static_cast<std::uint8_t>(byte), queue);
}

// Feeds each part in turn, with a wait of the escape delay and nothing to read after each
// (Expire), and returns every key in order.
Keys DecodeParts(const std::vector<std::string>& parts) {
    // One decoder serves all the parts, so state wrongly left over from one part would spoil the
    // keys of the next. The queue is drained just once, at the end, which keeps the order across
    // parts.
    KeyDecoder decoder;
    KeyQueue queue;
    for (const std::string& part : parts) {
        FeedAll(decoder, part, queue);
        decoder.Expire(queue);
        // This is an EXPECT because the function returns a value, and gtest's ASSERT macros
        // compile only in functions returning void.
        EXPECT_FALSE(decoder.Pending()) << "a sequence is still under way after Expire";
    }
    return Drain(queue);
}

Keys Decode(const std::string& bytes) {
    // A single part still gets its Expire at the end, so a sequence left unfinished adds no key:
    // "z" followed by the bytes E2 82 gives just "z". A lone ESC at the end would come out as
    // Escape.
    return DecodeParts({bytes});
}

// The forms in which a terminal sends the CSI and SS3 introducers.
struct Introducers {
    const char* name;
    const char* csi;
    const char* ss3;
};

constexpr Introducers kSevenBit{"ESC [ and ESC O", "\x1B[", "\x1BO"};
// Up, ESC [ A, becomes the bytes 9B 41 in the first form and C2 9B 41 in the second, which is
// U+009B encoded as UTF-8.
constexpr Introducers kEightBit[] = {
    {"8-bit 9B and 8F", "\x9B", "\x8F"},
    {"8-bit as UTF-8 C2 9B and C2 8F", "\xC2\x9B", "\xC2\x8F"},
};

// `bytes` with every ESC [ and ESC O written in the given form.
std::string WithIntroducers(std::string_view bytes, const Introducers& form) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The NUL stands in for a next byte at the end of the input, so a final ESC matches
        // neither introducer and is copied as it is.
        const char next = i + 1 < bytes.size() ? bytes[i + 1] : '\0';
        // The match is on pairs of bytes alone. In ESC ESC [ A the first ESC is followed by
        // another ESC and is copied, and only the second one forms an introducer, giving ESC 9B A.
        // In the Linux console form ESC [ [ A the second bracket has no ESC before it and stays.
        if (bytes[i] == kEsc && (next == '[' || next == 'O')) {
            out += next == '[' ? form.csi : form.ss3;
            // Skips the bracket or O, which the introducer just written already covers; the loop's
            // own step skips the ESC.
            ++i;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

// The keys are compared whole and in order, and an empty list means that the bytes must give no
// key. The bytes are a std::string so that a case can hold a NUL, built with a count because a
// plain literal would stop at it.
struct Case {
    const char* name;
    std::string bytes;
    Keys keys;
};

// Each case holding CSI or SS3 is checked with the 8-bit introducers too: they decode
// exactly as ESC [ and ESC O do.
enum class Forms { AsWritten, AndEightBit };

void ExpectDecodes(const std::vector<Case>& cases, Forms forms = Forms::AndEightBit) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + kSevenBit.name);
        EXPECT_EQ(Decode(c.bytes), c.keys);
        if (forms == Forms::AsWritten) continue;
        for (const Introducers& form : kEightBit) {
            const std::string bytes = WithIntroducers(c.bytes, form);
            // Leaving the loop is enough: both 8-bit forms replace the same pairs, so if the first
            // changes nothing the second would not either, and decoding the same bytes again would
            // prove nothing.
            if (bytes == c.bytes) break;  // no introducer in the case
            SCOPED_TRACE(form.name);
            EXPECT_EQ(Decode(bytes), c.keys);
        }
    }
}

// Two bytes do not come through as they are. DEL (7F) gives the same key as BS (08), so Backspace
// is one key whichever the terminal sends, and NUL becomes a scan-code key, since a NUL is what
// begins the two-character keys.
TEST(KeyDecoder, PlainBytesAreKeysOfTheirOwn) {
    ExpectDecodes({
        {"lower letter", "a", {"a"}},
        {"upper letter", "Z", {"Z"}},
        {"digits in order", "19", {"1", "9"}},
        {"punctuation", "<,>.~", {"<", ",", ">", ".", "~"}},
        {"space", " ", {" "}},
        {"enter", "\r", {"\r"}},
        {"tab", "\t", {"\t"}},
        {"backspace as DEL", "\x7F", {"\x08"}},
        {"backspace as BS", "\x08", {"\x08"}},
        {"ctrl+c", "\x03", {"\x03"}},
        {"ctrl+a and ctrl+z", "\x01\x1A", {"\x01", "\x1A"}},
        {"ctrl+2 is the NUL key", std::string(1, '\0'), {Scan(0x03)}},
    });
}

// The 8-bit introducers are continuation bytes of UTF-8: inside a character they are part
// of it, and only U+009B and U+008F themselves are introducers.
TEST(KeyDecoder, Utf8GivesOneCharacterUpToFFAndNothingBeyond) {
    // The cases run only as written because the 8-bit rewrite would change their meaning: E2 82
    // ESC [ A gives the up key, but with a raw 9B in place of ESC [ the bytes E2 82 9B form the
    // character U+209B, and A is then a plain key. For the values, C3 A9 is 3 * 64 + 0x29 = 0xE9,
    // C3 BF is 0xFF and still fits one char, and C4 80 is 0x100, one too many. The letter after a
    // dropped character shows that decoding recovers at once.
    ExpectDecodes(
        {
            {"e acute", "\xC3\xA9", {"\xE9"}},
            {"lowest two-byte", "\xC2\x80", {"\x80"}},
            {"U+0090, a C1 control other than CSI and SS3", "\xC2\x90", {"\x90"}},
            {"y diaeresis, the last that fits", "\xC3\xBF", {"\xFF"}},
            {"U+00DB ends in the byte 9B",
             "\xC3\x9B"
             "A",
             {"\xDB", "A"}},
            {"U+00CF ends in the byte 8F",
             "\xC3\x8F"
             "P",
             {"\xCF", "P"}},
            {"U+0100 is dropped", "\xC4\x80z", {"z"}},
            {"euro sign is dropped", "\xE2\x82\xACz", {"z"}},
            {"U+26DB, made of 9B bytes, is dropped",
             "\xE2\x9B\x9B"
             "A",
             {"A"}},
            {"four-byte emoji is dropped", "\xF0\x9F\x98\x80z", {"z"}},
            {"four-byte with 8F and 9B is dropped",
             "\xF0\x9F\x8F\x9B"
             "A",
             {"A"}},
            {"stray continuation", "\x80\xBFz", {"z"}},
            {"overlong NUL", "\xC0\x80z", {"z"}},
            {"overlong three-byte", "\xE0\x80\x80z", {"z"}},
            {"surrogate", "\xED\xA0\x80z", {"z"}},
            {"past U+10FFFF", "\xF4\x90\x80\x80z", {"z"}},
            {"broken by an ASCII byte", "\xC3z", {"z"}},
            {"broken by an escape sequence", "\xE2\x82\x1B[A", {Scan(0x48)}},
            {"broken by a UTF-8 CSI",
             "\xE2\x82\xC2\x9B"
             "A",
             {Scan(0x48)}},
            {"a raw 9B continues it",
             "\xE2\x82\x9B"
             "A",
             {"A"}},
            {"unfinished at the end", "z\xE2\x82", {"z"}},
        },
        Forms::AsWritten);
}

// The second parameter is the modifier, 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl, so 5 means
// Ctrl. Keys ending in a letter need a 1 before it as a filler (1;5D), while keys ending in a
// tilde put their own number there (6;5~).
TEST(KeyDecoder, CursorAndEditingKeys) {
    ExpectDecodes({
        {"up", Esc("[A"), {Scan(0x48)}},
        {"down", Esc("[B"), {Scan(0x50)}},
        {"right", Esc("[C"), {Scan(0x4D)}},
        {"left", Esc("[D"), {Scan(0x4B)}},
        {"home", Esc("[H"), {Scan(0x47)}},
        {"end", Esc("[F"), {Scan(0x4F)}},
        {"insert", Esc("[2~"), {Scan(0x52)}},
        {"delete", Esc("[3~"), {Scan(0x53)}},
        {"page up", Esc("[5~"), {Scan(0x49)}},
        {"page down", Esc("[6~"), {Scan(0x51)}},
        {"shift+tab", Esc("[Z"), {Scan(0x0F)}},
        {"ctrl+left", Esc("[1;5D"), {Scan(0x73)}},
        {"ctrl+right", Esc("[1;5C"), {Scan(0x74)}},
        {"ctrl+end", Esc("[1;5F"), {Scan(0x75)}},
        {"ctrl+page down", Esc("[6;5~"), {Scan(0x76)}},
        {"ctrl+home", Esc("[1;5H"), {Scan(0x77)}},
        {"ctrl+page up", Esc("[5;5~"), {Scan(0x84)}},
    });
}

// The meaning of the first parameter depends on the final byte: in CSI 1;5H the 1 is a filler and
// H names Home, but in CSI 1;5~ the 1 itself names Home. Numbers are read by value, so 0011 is 11,
// which is F1.
TEST(KeyDecoder, EveryFormOfAKeyGivesTheSameCode) {
    ExpectDecodes({
        {"up, CSI", Esc("[A"), {Scan(0x48)}},
        {"up, SS3", Esc("OA"), {Scan(0x48)}},
        {"up, explicit modifier 1", Esc("[1;1A"), {Scan(0x48)}},
        {"left, SS3", Esc("OD"), {Scan(0x4B)}},
        {"f1, SS3", Esc("OP"), {Scan(0x3B)}},
        {"f1, CSI 11 ~", Esc("[11~"), {Scan(0x3B)}},
        {"f1, Linux console", Esc("[[A"), {Scan(0x3B)}},
        {"f1, CSI letter", Esc("[P"), {Scan(0x3B)}},
        {"home, CSI H", Esc("[H"), {Scan(0x47)}},
        {"home, CSI 1 ~", Esc("[1~"), {Scan(0x47)}},
        {"home, CSI 7 ~", Esc("[7~"), {Scan(0x47)}},
        {"home, SS3", Esc("OH"), {Scan(0x47)}},
        {"end, CSI 4 ~", Esc("[4~"), {Scan(0x4F)}},
        {"end, CSI 8 ~", Esc("[8~"), {Scan(0x4F)}},
        {"end, SS3", Esc("OF"), {Scan(0x4F)}},
        {"ctrl+home, CSI 1 ; 5 ~", Esc("[1;5~"), {Scan(0x77)}},
        {"ctrl+home, CSI 7 ; 5 ~", Esc("[7;5~"), {Scan(0x77)}},
        {"ctrl+home, rxvt CSI 7 ^", Esc("[7^"), {Scan(0x77)}},
        {"ctrl+end, CSI 4 ; 5 ~", Esc("[4;5~"), {Scan(0x75)}},
        {"ctrl+end, rxvt CSI 8 ^", Esc("[8^"), {Scan(0x75)}},
        {"ctrl+left, rxvt SS3 d", Esc("Od"), {Scan(0x73)}},
        {"ctrl+right, rxvt SS3 c", Esc("Oc"), {Scan(0x74)}},
        {"shift+f11, rxvt CSI 23 $", Esc("[23$"), {Scan(0x87)}},
        {"leading zeros", Esc("[0011~"), {Scan(0x3B)}},
    });
}

// The tilde numbers have gaps: F5 is 15 but F6 is 17, and F10 is 21 but F11 is 23. A single
// subtraction therefore cannot map them, and 16 and 22 must give no key. The scan codes break as
// well, running from 0x3B to 0x44 for F1 to F10 and then jumping to 0x85 for F11.
TEST(KeyDecoder, FunctionKeys) {
    ExpectDecodes({
        {"f2, SS3", Esc("OQ"), {Scan(0x3C)}},
        {"f3, SS3", Esc("OR"), {Scan(0x3D)}},
        {"f4, SS3", Esc("OS"), {Scan(0x3E)}},
        {"f2, CSI", Esc("[12~"), {Scan(0x3C)}},
        {"f3, CSI", Esc("[13~"), {Scan(0x3D)}},
        {"f4, CSI", Esc("[14~"), {Scan(0x3E)}},
        {"f5", Esc("[15~"), {Scan(0x3F)}},
        {"f6", Esc("[17~"), {Scan(0x40)}},
        {"f7", Esc("[18~"), {Scan(0x41)}},
        {"f8", Esc("[19~"), {Scan(0x42)}},
        {"f9", Esc("[20~"), {Scan(0x43)}},
        {"f10", Esc("[21~"), {Scan(0x44)}},
        {"f11", Esc("[23~"), {Scan(0x85)}},
        {"f12", Esc("[24~"), {Scan(0x86)}},
        {"f2, Linux console", Esc("[[B"), {Scan(0x3C)}},
        {"f5, Linux console", Esc("[[E"), {Scan(0x3F)}},
    });
}

// F1 to F10 form a run of ten codes under each modifier, starting at 0x54 for Shift, 0x5E for Ctrl
// and 0x68 for Alt: Shift+F4 is 0x54 + 3 = 0x57 and Alt+F10 is 0x68 + 9 = 0x71. F11 and F12 lie
// outside these runs, in pairs from 0x87, 0x89 and 0x8B.
TEST(KeyDecoder, FunctionKeysUnderEachModifier) {
    ExpectDecodes({
        {"shift+f1", Esc("[1;2P"), {Scan(0x54)}},
        {"shift+f1, SS3 modifier", Esc("O2P"), {Scan(0x54)}},
        {"shift+f1, CSI 11", Esc("[11;2~"), {Scan(0x54)}},
        {"shift+f4", Esc("[1;2S"), {Scan(0x57)}},
        {"shift+f5", Esc("[15;2~"), {Scan(0x58)}},
        {"shift+f10", Esc("[21;2~"), {Scan(0x5D)}},
        {"shift+f11", Esc("[23;2~"), {Scan(0x87)}},
        {"shift+f12", Esc("[24;2~"), {Scan(0x88)}},
        {"ctrl+f1", Esc("[1;5P"), {Scan(0x5E)}},
        {"ctrl+f1, SS3 modifier", Esc("O5P"), {Scan(0x5E)}},
        {"ctrl+f4", Esc("[1;5S"), {Scan(0x61)}},
        {"ctrl+f10", Esc("[21;5~"), {Scan(0x67)}},
        {"ctrl+f11", Esc("[23;5~"), {Scan(0x89)}},
        {"ctrl+f12", Esc("[24;5~"), {Scan(0x8A)}},
        {"alt+f1", Esc("[1;3P"), {Scan(0x68)}},
        {"alt+f10", Esc("[21;3~"), {Scan(0x71)}},
        {"alt+f11", Esc("[23;3~"), {Scan(0x8B)}},
        {"alt+f12", Esc("[24;3~"), {Scan(0x8C)}},
    });
}

// rxvt ends the ~ keys in $ for Shift, ^ for Ctrl and @ for Ctrl+Shift; its Shift arrows are
// CSI a..d and its Ctrl arrows SS3 a..d. These are the ones with a scan code.
TEST(KeyDecoder, RxvtModifiedKeys) {
    // The $ is the delicate one, since in standard CSI syntax it is an intermediate byte and not a
    // final one. After a single plain number it must end the sequence at once, or the period in
    // ESC [ 8 $ . would be swallowed as a further intermediate. With two parameters, as in ESC [ 1
    // ; 2 $ ~, it does not end it.
    ExpectDecodes({
        {"shift+f1, CSI 11 $", Esc("[11$"), {Scan(0x54)}},
        {"shift+f5, CSI 15 $", Esc("[15$"), {Scan(0x58)}},
        {"shift+f12, CSI 24 $", Esc("[24$"), {Scan(0x88)}},
        {"ctrl+f1, CSI 11 ^", Esc("[11^"), {Scan(0x5E)}},
        {"ctrl+f10, CSI 21 ^", Esc("[21^"), {Scan(0x67)}},
        {"ctrl+f11, CSI 23 ^", Esc("[23^"), {Scan(0x89)}},
        {"ctrl+f12, CSI 24 ^", Esc("[24^"), {Scan(0x8A)}},
        {"ctrl+home, CSI 1 ^", Esc("[1^"), {Scan(0x77)}},
        {"ctrl+end, CSI 4 ^", Esc("[4^"), {Scan(0x75)}},
        {"ctrl+page up, CSI 5 ^", Esc("[5^"), {Scan(0x84)}},
        {"ctrl+page down, CSI 6 ^", Esc("[6^"), {Scan(0x76)}},
        {"shift+end then a period, the key typed after it", Esc("[8$."), {"."}},
        {"shift+f11 then a period", Esc("[23$."), {Scan(0x87), "."}},
    });
}

// Letter codes follow the keyboard rows and not the alphabet: Q is 0x10 and P, tenth in that row,
// is 0x10 + 9 = 0x19. Digits run from 1 at 0x78 to 9 at 0x80, with 0 after 9 at 0x81. Shift makes
// no difference to the code. Alt+Shift+O has no case here because ESC O begins an SS3 sequence.
TEST(KeyDecoder, EscapeBeforeAKeyIsAlt) {
    ExpectDecodes({
        {"alt+q, first of its row", Esc("q"), {Scan(0x10)}},
        {"alt+p, last of its row", Esc("p"), {Scan(0x19)}},
        {"alt+a", Esc("a"), {Scan(0x1E)}},
        {"alt+l", Esc("l"), {Scan(0x26)}},
        {"alt+z", Esc("z"), {Scan(0x2C)}},
        {"alt+x", Esc("x"), {Scan(0x2D)}},
        {"alt+m", Esc("m"), {Scan(0x32)}},
        {"alt+shift+q", Esc("Q"), {Scan(0x10)}},
        {"alt+shift+m", Esc("M"), {Scan(0x32)}},
        {"alt+1", Esc("1"), {Scan(0x78)}},
        {"alt+9", Esc("9"), {Scan(0x80)}},
        {"alt+0", Esc("0"), {Scan(0x81)}},
        {"alt+minus", Esc("-"), {Scan(0x82)}},
        {"alt+equals", Esc("="), {Scan(0x83)}},
        {"alt+space is the space bar", Esc(" "), {" "}},
    });
}

// Each of these is dropped whole, and the keys typed after it still come through: "." would
// continue an unfinished sequence, "k" would end one.
TEST(KeyDecoder, SequencesWithoutAKeyAreDroppedWhole) {
    // Two escapes in a row depend on what comes next. Before an introducer, as in ESC ESC [ A, the
    // sequence is dropped along with them; before a plain character only the two escapes go, and
    // the character is a key without Alt. That is why the alt+escape entry still gives its period.
    const std::vector<std::pair<const char*, std::string>> dropped = {
        {"ctrl+up", Esc("[1;5A")},
        {"ctrl+down", Esc("[1;5B")},
        {"shift+up", Esc("[1;2A")},
        {"alt+left", Esc("[1;3D")},
        {"meta+up", Esc("[1;9A")},
        {"ctrl+shift+f1", Esc("[1;6P")},
        {"ctrl+insert", Esc("[2;5~")},
        {"shift+tab with a modifier", Esc("[1;2Z")},
        {"alt+enter", Esc("\r")},
        {"alt+backspace", Esc("\x7F")},
        {"alt+semicolon", Esc(";")},
        {"alt+e acute", Esc("\xC3\xA9")},
        {"alt+U+00DB, ending in 9B", Esc("\xC3\x9B")},
        {"alt+euro sign", Esc("\xE2\x82\xAC")},
        {"keypad centre", Esc("[E")},
        {"keypad enter, SS3", Esc("OM")},
        {"focus in", Esc("[I")},
        {"focus out", Esc("[O")},
        {"unknown letter final", Esc("[x")},
        {"SS3 with a tilde", Esc("O~")},
        {"SS3 Z", Esc("OZ")},
        {"unknown tilde numbers", Esc("[9~") + Esc("[16~") + Esc("[22~") + Esc("[25~")},
        {"tilde without a number", Esc("[~")},
        {"paste start", Esc("[200~")},
        {"huge number", Esc("[99999999999~")},
        {"letter with a count", Esc("[2A")},
        {"private marker", Esc("[?1A")},
        {"greater-than marker", Esc("[>0~")},
        {"sub-parameter", Esc("[1:5A")},
        {"three parameters", Esc("[1;5;1A")},
        {"intermediate byte", Esc("[1;2$~")},
        {"SS3 with two parameters", Esc("O2;5P")},
        {"Linux console, unknown letter", Esc("[[Z")},
        {"Linux console, digit", Esc("[[1")},
        {"rxvt shift+insert", Esc("[2$")},
        {"rxvt shift+delete", Esc("[3$")},
        {"rxvt shift+home", Esc("[7$")},
        {"rxvt shift+end", Esc("[8$")},
        {"rxvt shift+page up", Esc("[5$")},
        {"rxvt shift+page down", Esc("[6$")},
        {"rxvt ctrl+insert", Esc("[2^")},
        {"rxvt ctrl+delete", Esc("[3^")},
        {"rxvt ctrl+shift+home", Esc("[7@")},
        {"rxvt ctrl+shift+f11", Esc("[23@")},
        {"rxvt ctrl+shift+f12", Esc("[24@")},
        {"rxvt ctrl+shift+f3, CSI 25 ^", Esc("[25^")},
        {"rxvt shift+up", Esc("[a")},
        {"rxvt shift+down", Esc("[b")},
        {"rxvt shift+right", Esc("[c")},
        {"rxvt shift+left", Esc("[d")},
        {"rxvt ctrl+up", Esc("Oa")},
        {"rxvt ctrl+down", Esc("Ob")},
        {"rxvt form with a modifier parameter", Esc("[7;5^")},
        {"rxvt form with a private marker", Esc("[?7^")},
        {"rxvt form under SS3", Esc("O5^")},
        {"rxvt arrow with a parameter", Esc("[1;5d")},
        {"rxvt ctrl+shift with no number", Esc("[@")},
        {"over-long rxvt $", Esc("[") + std::string(40, '8') + "$"},
        {"doubled escape before CSI", Esc(Esc("[A"))},
        {"doubled escape before SS3", Esc(Esc("OP"))},
        {"doubled escape, Linux console", Esc(Esc("[[A"))},
        {"doubled escape, rxvt", Esc(Esc("[8^"))},
        {"escape before a UTF-8 CSI", Esc("\xC2\x9B"
                                          "A")},
        {"alt+escape", Esc(Esc(""))},
        {"over-long by one", Esc("[") + std::string(30, '0') + "1~"},
        {"far over-long", Esc("[") + std::string(100, '1') + "A"},
        {"over-long with a private marker", Esc("[?") + std::string(50, ';') + "h"},
        {"raw C1 other than CSI, SS3 and OSC", "\x90\x84\x9E"},
    };
    // The expected keys are the same for every entry, so the table leaves them out and they are
    // added here. The 8-bit forms are checked too, so an entry with an introducer has to be
    // dropped in three spellings.
    std::vector<Case> cases;
    for (const auto& [name, bytes] : dropped)
        cases.push_back({name, bytes + ".k", {".", "k"}});
    ExpectDecodes(cases);
}

// This marks the length limit from below: 29 zeros and the 1 make 30 bytes between the introducer
// and the final byte, and Home still decodes. The entry "over-long by one" among the dropped
// sequences has 31 and gives nothing. The limit holds for the 8-bit introducers too, so a longer
// introducer takes no room from the parameters.
TEST(KeyDecoder, LongestSequenceThatFitsStillDecodes) {
    ExpectDecodes({
        {"home with 29 leading zeros", Esc("[") + std::string(29, '0') + "1~", {Scan(0x47)}},
    });
}

// The broken sequence gives no key, but the byte that breaks it is not lost: an ESC or an 8-bit
// introducer begins a new sequence, a carriage return is Enter, and a UTF-8 lead byte starts its
// character. In a run of escapes the third starts afresh, so ESC ESC ESC a ends as Alt+A.
TEST(KeyDecoder, InterruptedSequenceGivesWayToTheNext) {
    ExpectDecodes({
        {"CSI broken by a new CSI", Esc("[1") + Esc("[A"), {Scan(0x48)}},
        {"SS3 broken by a new CSI", Esc("O") + Esc("[B"), {Scan(0x50)}},
        {"Linux prefix broken by a new CSI", Esc("[[") + Esc("[C"), {Scan(0x4D)}},
        {"over-long broken by a new CSI",
         Esc("[") + std::string(40, '1') + Esc("[D"),
         {Scan(0x4B)}},
        {"CSI broken by a UTF-8 character", Esc("[1\xC3\xA9"), {"\xE9"}},
        {"CSI broken by a control byte", Esc("[1\r"), {"\r"}},
        {"three escapes then alt+a", Esc(Esc(Esc("a"))), {Scan(0x1E)}},
    });
}

// Sequences of different kinds stand directly against plain letters, so a byte too many or too few
// taken by one of them would change its neighbour. The "d" is joined on separately because in one
// literal \xA9d would be read as a single hex escape.
TEST(KeyDecoder, KeysComeOutInOrder) {
    ExpectDecodes({
        {"mixed",
         "a" + Esc("[A") + "b" + Esc("OP") + "c" + Esc("x") + "\xC3\xA9" + "d" + Esc("[7^") + "e",
         {"a", Scan(0x48), "b", Scan(0x3B), "c", Scan(0x2D), "\xE9", "d", Scan(0x77), "e"}},
        {"same key repeated",
         Esc("[B") + Esc("[B") + Esc("[B"),
         {Scan(0x50), Scan(0x50), Scan(0x50)}},
    });
}

// Feed never judges time: however the bytes of a key are split over reads, they make the
// same key while the program finds more to read. A sequence is under way exactly until its
// last byte.
TEST(KeyDecoderPending, ASequenceIsUnderWayUntilItsLastByte) {
    // Cases that give no key belong here as well: a sequence that will be dropped must still count
    // as under way up to its final byte, or its tail would be taken for typing. ESC [ 8 $ is over
    // at the $, though it yields nothing.
    const std::vector<Case> cases = {
        {"plain key", "a", {"a"}},
        {"UTF-8 character", "\xC3\xA9", {"\xE9"}},
        {"alt+a", Esc("a"), {Scan(0x1E)}},
        {"f5, CSI", Esc("[15~"), {Scan(0x3F)}},
        {"f1, SS3", Esc("OP"), {Scan(0x3B)}},
        {"f1, Linux console", Esc("[[A"), {Scan(0x3B)}},
        {"rxvt ctrl+home", Esc("[7^"), {Scan(0x77)}},
        {"rxvt shift+end", Esc("[8$"), {}},
        {"dropped sequence", Esc("[1;5A"), {}},
        {"doubled escape before CSI", Esc(Esc("[A")), {}},
        {"delete, 8-bit CSI",
         "\x9B"
         "3~",
         {Scan(0x53)}},
        {"up, 8-bit SS3",
         "\x8F"
         "A",
         {Scan(0x48)}},
        {"delete, UTF-8 CSI",
         "\xC2\x9B"
         "3~",
         {Scan(0x53)}},
        {"up, UTF-8 SS3",
         "\xC2\x8F"
         "A",
         {Scan(0x48)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder decoder;
        KeyQueue queue;
        EXPECT_FALSE(decoder.Pending());
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            decoder.Feed(static_cast<std::uint8_t>(c.bytes[i]), queue);
            const bool last = i + 1 == c.bytes.size();
            // For F5, ESC [ 1 5 ~, Pending must be true after each of the first four bytes and
            // false after the fifth. A plain key is its own last byte, so it is never pending.
            EXPECT_EQ(decoder.Pending(), !last) << "after byte " << i;
            if (!last) {
                // The count is read without popping, so the check leaves the queue as it is for
                // the final comparison.
                EXPECT_EQ(queue.count, 0u) << "a key before the last byte " << i;
            }
        }
        EXPECT_EQ(Drain(queue), c.keys);
    }
}

// Expire is the program's wait of the escape delay with nothing to read: a lone ESC becomes
// Escape, anything else under way is dropped, and what follows decodes afresh.
TEST(KeyDecoderExpire, ALoneEscapeBecomesEscapeAndAnythingElseIsDropped) {
    // The extra parentheses around Keys{...} are needed because the preprocessor would otherwise
    // split the macro's arguments at the commas inside the braces. Two escapes with a wait after
    // each are two Escape keys, whereas ESC ESC without a wait between them gives none.
    EXPECT_EQ(DecodeParts({"\x1B"}), (Keys{"\x1B"}));
    EXPECT_EQ(DecodeParts({"\x1B", "\x1B"}), (Keys{"\x1B", "\x1B"}));
    EXPECT_EQ(DecodeParts({"\x1B", "a"}), (Keys{"\x1B", "a"})) << "the wait splits escape and a";
    EXPECT_EQ(Decode("\x1B"
                     "a"),
              (Keys{Scan(0x1E)}))
        << "with no wait it is alt+a";
    EXPECT_EQ(DecodeParts({"\x1B", "[A"}), (Keys{"\x1B", "[", "A"}))
        << "what follows the wait is keys of its own";

    // Only a single ESC turns into the Escape key. Two escapes, or an ESC that might have begun
    // the terminator of an OSC, are dropped without one. ESC ] counts as the start of an OSC, so
    // Alt+] typed alone also ends up here and gives nothing.
    const std::vector<std::pair<const char*, std::string>> unfinished = {
        {"CSI alone", Esc("[")},
        {"CSI 1", Esc("[1")},
        {"CSI 1 ;", Esc("[1;")},
        {"CSI with an intermediate", Esc("[1;2$")},
        {"rxvt CSI 8 before its $", Esc("[8")},
        {"SS3 alone", Esc("O")},
        {"SS3 with a modifier", Esc("O5")},
        {"Linux prefix", Esc("[[")},
        {"over-long", Esc("[") + std::string(40, '1')},
        {"doubled escape", Esc(Esc(""))},
        {"doubled escape before CSI", Esc(Esc("["))},
        {"8-bit CSI alone", "\x9B"},
        {"8-bit SS3 alone", "\x8F"},
        {"UTF-8 CSI, first byte", "\xC2"},
        {"UTF-8 CSI", "\xC2\x9B"},
        {"UTF-8 SS3 with a modifier",
         "\xC2\x8F"
         "5"},
        {"UTF-8 lead", "\xE2\x82"},
        {"alt with a UTF-8 lead", Esc("\xC3")},
        {"alt+bracket, the OSC introducer", Esc("]")},
        {"an answer cut off", Esc("]4;1;rgb:cd")},
        {"an answer cut off before its backslash", Esc("]11;rgb:0/0/0\x1B")},
        {"8-bit OSC alone", "\x9D"},
    };
    // After the wait, A and ~ must be plain keys, which shows that nothing of the old sequence
    // remains, and the down arrow shows that a new sequence is still recognised.
    for (const auto& [name, bytes] : unfinished) {
        SCOPED_TRACE(name);
        // "A~" would have finished each sequence had it come before the wait.
        EXPECT_EQ(DecodeParts({bytes, "A~" + Esc("[B")}), (Keys{"A", "~", Scan(0x50)}));
    }
}

// The first Expire meets a fresh decoder and must not invent an Escape. The second comes after a
// complete ESC [ A, whose ESC has been used up, and must leave the keys already queued alone.
TEST(KeyDecoderExpire, DoesNothingWithNothingUnderWay) {
    KeyDecoder decoder;
    KeyQueue queue;
    decoder.Expire(queue);
    FeedAll(decoder, "a" + Esc("[A"), queue);
    decoder.Expire(queue);
    EXPECT_EQ(Drain(queue), (Keys{"a", Scan(0x48)}));
    EXPECT_FALSE(decoder.Pending());
}

// A null value stands for an unset variable. Digits alone are accepted and then held within the
// bounds: 10 and 1000 stand, while 9 and 1001 move to the nearer bound. The 23-digit number is too
// large for 64 bits and must still end at the maximum, not wrap round. Any other character rejects
// the whole value, so "25ms" gives the default and not 25.
TEST(EscapeDelay, ComesFromEscdelayWithinItsBounds) {
    struct DelayCase {
        const char* value;
        int ms;
    };
    const DelayCase cases[] = {
        {nullptr, kDefaultEscapeDelayMs},
        {"", kDefaultEscapeDelayMs},
        {"25", 25},
        {"250", 250},
        {"0025", 25},
        {"10", 10},
        {"9", kMinEscapeDelayMs},
        {"0", kMinEscapeDelayMs},
        {"1000", 1000},
        {"1001", kMaxEscapeDelayMs},
        {"99999999999999999999999", kMaxEscapeDelayMs},
        {"-5", kDefaultEscapeDelayMs},
        {"+25", kDefaultEscapeDelayMs},
        {"25ms", kDefaultEscapeDelayMs},
        {" 25", kDefaultEscapeDelayMs},
        {"2.5", kDefaultEscapeDelayMs},
        {"abc", kDefaultEscapeDelayMs},
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        EXPECT_EQ(EscapeDelayMs(c.value), c.ms);
    }
}

// What the decoder kept as answers, in order, each as its kind's letter (O for an OSC, C and
// the final byte for a CSI) and its text.
std::vector<std::string> Answers(KeyDecoder& decoder) {
    // Taking an answer removes it from the decoder, so a second call returns only what has come
    // since. The text is copied into a string of its own because the same Answer object is filled
    // again on the next turn. CSI ? 6 c reads "Cc ?6" here, and "..." marks a text that was cut.
    std::vector<std::string> answers;
    for (Answer answer; decoder.TakeAnswer(answer);)
        answers.push_back((answer.kind == Answer::Kind::Osc
                               ? std::string("O ")
                               : "C" + std::string(1, static_cast<char>(answer.final)) + " ") +
                          std::string(answer.Text()) + (answer.cut ? "..." : ""));
    return answers;
}

// A terminal's answers to queries, between keys: each is taken whole as an answer, no byte
// of it is a key, and the keys around it come through as they were typed.
TEST(KeyDecoderAnswers, AnAnswerIsNeverAKey) {
    struct AnswerCase {
        const char* name;
        std::string bytes;
        std::vector<std::string> answers;
    };
    const std::string bel = "\x07";
    const std::string st = Esc("\\");
    // The two kinds are cut at different lengths. An OSC keeps 48 characters, so 60 sevens become
    // 48 and the mark; a CSI keeps 30, so the long device attributes lose their final "28" but
    // still carry the final byte c. A string cancelled by CAN or SUB leaves no answer at all, not
    // even the part already received.
    const std::vector<AnswerCase> cases = {
        {"palette entry, ended by BEL",
         Esc("]4;1;rgb:cdcd/0000/0000") + bel,
         {"O 4;1;rgb:cdcd/0000/0000"}},
        {"palette entry, ended by ESC \\",
         Esc("]4;15;rgb:ffff/ffff/ffff") + st,
         {"O 4;15;rgb:ffff/ffff/ffff"}},
        {"8-bit OSC and ST",
         "\x9D"
         "11;rgb:1d1d/1f1f/2121\x9C",
         {"O 11;rgb:1d1d/1f1f/2121"}},
        {"OSC as UTF-8 C2 9D",
         "\xC2\x9D"
         "11;rgb:0/0/0" +
             bel,
         {"O 11;rgb:0/0/0"}},
        {"an empty OSC", Esc("]") + bel, {"O "}},
        {"a long OSC is cut, and still ends at its terminator",
         Esc("]") + std::string(60, '7') + bel,
         {"O " + std::string(48, '7') + "..."}},
        {"device attributes, cut to what is kept",
         Esc("[?64;1;2;6;9;15;16;17;18;21;22;28c"),
         {"Cc ?64;1;2;6;9;15;16;17;18;21;22;..."}},
        {"secondary device attributes", Esc("[>41;379;0c"), {"Cc >41;379;0"}},
        {"the palette stack's report", Esc("[?0;0#Q"), {"CQ ?0;0#"}},
        {"a mode's report", Esc("[?1036;1$y"), {"Cy ?1036;1$"}},
        {"device attributes in 8-bit form", "\x9B?6c", {"Cc ?6"}},
        {"several answers together, as a terminal sends them",
         Esc("]4;0;rgb:0000/0000/0000") + bel + Esc("]4;1;rgb:cdcd/0000/0000") + bel + Esc("[?62c"),
         {"O 4;0;rgb:0000/0000/0000", "O 4;1;rgb:cdcd/0000/0000", "Cc ?62"}},
        {"CAN cancels a string", Esc("]4;1;rgb:cd\x18"), {}},
        {"SUB cancels a string", Esc("]4;1;rgb:cd\x1A"), {}},
        {"alt before an OSC: dropped", Esc(Esc("]4;1;?")) + bel, {}},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder decoder;
        KeyQueue queue;
        // The digits on either side must both survive, so an answer may neither swallow a
        // neighbour nor leak a byte as a key. No Expire is called, so the answer's own ending has
        // to bring the decoder back to rest.
        FeedAll(decoder, "1" + c.bytes + "2", queue);
        EXPECT_FALSE(decoder.Pending());
        EXPECT_EQ(Drain(queue), (Keys{"1", "2"}));
        EXPECT_EQ(Answers(decoder), c.answers);
    }

    // An ESC inside a string that does not begin ST ends it too, and begins what follows:
    // rxvt-unicode's answers, each ended by an ESC alone, and an arrow key after a string.
    struct EscapeCase {
        const char* name;
        std::string bytes;
        Keys keys;
        std::vector<std::string> answers;
    };
    // The ESC that ends a string does not count as the first of a doubled escape. In the first
    // case the ESC ESC ] after the first string is its end followed by a new OSC, which is kept,
    // whereas ESC ESC ] with no string open is dropped. In the second case one ESC does both jobs,
    // ending the string and beginning the arrow key, and the text so far is kept as an answer.
    const std::vector<EscapeCase> escapeCases = {
        {"rxvt-unicode's answers",
         Esc("]4;1;rgb:cdcd/0000/0000") + Esc(Esc("]11;rgb:0000/0000/0000")) + Esc(Esc("[?1;2c")),
         {},
         {"O 4;1;rgb:cdcd/0000/0000", "O 11;rgb:0000/0000/0000", "Cc ?1;2"}},
        {"an arrow key after a string",
         Esc("]4;1;rgb:cd") + Esc("[A") + "1",
         {Scan(0x48), "1"},
         {"O 4;1;rgb:cd"}},
    };
    for (const EscapeCase& c : escapeCases) {
        SCOPED_TRACE(c.name);
        KeyDecoder decoder;
        KeyQueue queue;
        FeedAll(decoder, c.bytes, queue);
        EXPECT_FALSE(decoder.Pending());
        EXPECT_EQ(Drain(queue), c.keys);
        EXPECT_EQ(Answers(decoder), c.answers);
    }
}

TEST(KeyDecoderAnswers, AnswersAreKeptInOrderUpToTheirNumber) {
    KeyDecoder decoder;
    KeyQueue queue;
    // Thirty complete answers, numbered 0 to 29, arrive with none taken in between. The first 24
    // stay, so the last one kept is number 23, and 24 to 29 are lost: a full store refuses the
    // newcomer and does not push out the oldest.
    for (int i = 0; i < 30; ++i)
        FeedAll(decoder, Esc("]4;" + std::to_string(i) + ";?\x07"), queue);
    const std::vector<std::string> answers = Answers(decoder);
    // An ASSERT, because front() and back() below are undefined on an empty vector.
    ASSERT_EQ(answers.size(), 24u) << "the ones beyond are dropped";
    EXPECT_EQ(answers.front(), "O 4;0;?");
    EXPECT_EQ(answers.back(), "O 4;23;?");
    FeedAll(decoder, Esc("[?6c"), queue);
    EXPECT_EQ(Answers(decoder), (std::vector<std::string>{"Cc ?6"})) << "room again once taken";
    // Checked after both rounds, so it also shows that the answers dropped for lack of room did
    // not turn into keys.
    EXPECT_EQ(queue.count, 0u);
}

}  // namespace
}  // namespace terminal
