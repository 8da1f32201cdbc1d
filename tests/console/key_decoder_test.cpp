// The key decoder: terminal bytes and their arrival times in, KeyStrings out.

#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console {
namespace {

using Keys = std::vector<KeyString>;

constexpr char kEsc = '\x1B';

// The two-character KeyString of a key of the scan-code table.
KeyString Scan(int code) {
    // The leading NUL marks a key that has no character of its own. The cast is needed because
    // braces refuse to narrow an int to a char; codes from 0x80 up, such as 0x84, keep their bit
    // pattern.
    return KeyString{'\0', static_cast<char>(code)};
}

// Keeps the escape byte out of the literals: a hex escape takes every hex digit after it, so
// "\x1Ba" would be read as the single value 0x1BA. Calls nest, so Esc(Esc("[A")) is two escapes
// followed by "[A".
std::string Esc(std::string_view rest) {
    return std::string(1, kEsc) + std::string(rest);
}

// Stops at the first empty key. That is a sound end mark only because Push refuses empty keys;
// otherwise one in the middle would hide those behind it. The queue is left empty.
Keys Drain(KeyQueue& queue) {
    Keys keys;
    for (KeyString key = Pop(queue); !key.empty(); key = Pop(queue))
        keys.push_back(key);
    return keys;
}

// Feeds the bytes one millisecond apart, lets any unfinished sequence time out, and
// returns every key in order.
Keys Decode(std::string_view bytes) {
    KeyDecoder decoder;
    KeyQueue queue;
    // The start time is arbitrary, since the cases depend only on the gaps between bytes.
    std::int64_t now = 1000;
    for (char byte : bytes)
        Feed(decoder, static_cast<std::uint8_t>(byte), now++, queue);
    // By now the clock is one past the last byte: for the three bytes of "up" they arrive at 1000,
    // 1001 and 1002, and this runs at 1003 plus the timeout. A lone escape would therefore come
    // out as a key here, and a half-finished sequence be dropped.
    Expire(decoder, now + kEscapeTimeoutMs, queue);
    EXPECT_EQ(Deadline(decoder), -1) << "a sequence is still under way after its timeout";
    // The queue is read only at the end, so a case must not yield more than KeyQueue::kCapacity
    // keys; the surplus would be dropped.
    return Drain(queue);
}

struct Case {
    // Shown by SCOPED_TRACE when the case fails.
    const char* name;
    // A std::string rather than a C string, so that a case can hold a NUL byte.
    std::string bytes;
    Keys keys;
};

void ExpectDecodes(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed EXPECT does not stop the loop, so one run reports every wrong case.
        EXPECT_EQ(Decode(c.bytes), c.keys);
    }
}

// Two bytes do not come out as they went in: DEL becomes 0x08, so both forms of backspace are one
// key, and NUL becomes a two-character key, because a bare NUL is the prefix of the scan-code
// keys.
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

// The result is the code point as one byte: C3 A9 gives 3 * 64 + 0x29 = 0xE9, and C3 BF gives
// 0xFF, the highest that fits. C4 80 is 0x100 and yields nothing. The trailing "z" proves that a
// bad or dropped character swallows nothing after it; as it is no hex digit, it also ends the hex
// escape before it.
TEST(KeyDecoder, Utf8GivesOneCharacterUpToFFAndNothingBeyond) {
    ExpectDecodes({
        {"e acute", "\xC3\xA9", {"\xE9"}},
        {"lowest two-byte", "\xC2\x80", {"\x80"}},
        {"y diaeresis, the last that fits", "\xC3\xBF", {"\xFF"}},
        {"U+0100 is dropped", "\xC4\x80z", {"z"}},
        {"euro sign is dropped", "\xE2\x82\xACz", {"z"}},
        {"four-byte emoji is dropped", "\xF0\x9F\x98\x80z", {"z"}},
        {"stray continuation", "\x80\xBFz", {"z"}},
        {"overlong NUL", "\xC0\x80z", {"z"}},
        {"overlong three-byte", "\xE0\x80\x80z", {"z"}},
        {"surrogate", "\xED\xA0\x80z", {"z"}},
        {"past U+10FFFF", "\xF4\x90\x80\x80z", {"z"}},
        {"broken by an ASCII byte", "\xC3z", {"z"}},
        {"broken by an escape sequence", "\xE2\x82\x1B[A", {Scan(0x48)}},
        {"unfinished at the end", "z\xE2\x82", {"z"}},
    });
}

// Two shapes occur: a final letter names the key, or a number before "~" does. A second parameter
// is the modifier, 5 being ctrl, and a letter form then needs a 1 as its first parameter, as in
// "[1;5D". Ctrl has codes of its own, not an offset: left goes from 0x4B to 0x73, page up from
// 0x49 to 0x84.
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

// Terminals differ in what they send, so the forms must meet in one code. Modifier 1 means no
// modifier, and numbers count by value, so 0011 is 11. The Linux console's "[[A" is f1, so the
// second bracket must not be taken for a final byte.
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
        {"ctrl+end, CSI 4 ; 5 ~", Esc("[4;5~"), {Scan(0x75)}},
        {"leading zeros", Esc("[0011~"), {Scan(0x3B)}},
    });
}

// The numbers before "~" have gaps: 15 is followed by 17, and 21 by 23. The codes have one too: f1
// to f10 run from 0x3B to 0x44, but f11 and f12 are 0x85 and 0x86.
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

// For f1 to f10 each modifier has a run of ten codes: shift from 0x54, ctrl from 0x5E, alt from
// 0x68. So ctrl+f4 is 0x5E + 3 = 0x61. F11 and f12 follow in pairs from 0x87, in the same order of
// modifiers.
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

// Codes follow the keyboard's rows, not the alphabet: q to p are 0x10 to 0x19, a to l 0x1E to
// 0x26, z to m 0x2C to 0x32. Shift makes no difference. A capital O cannot serve as an example,
// since escape and "O" open an SS3 sequence.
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

// Each of these is dropped whole, and the key typed after it still comes through.
TEST(KeyDecoder, SequencesWithoutAKeyAreDroppedWhole) {
    // The table covers keys without a code, malformed sequences and over-long ones. An over-long
    // sequence has to be swallowed up to its final byte, or its tail would appear as typed digits.
    // A doubled escape takes the sequence after it along, but "alt+escape" leaves a following
    // plain letter alone.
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
        {"alt+bracket", Esc("]")},
        {"alt+semicolon", Esc(";")},
        {"alt+e acute", Esc("\xC3\xA9")},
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
        {"intermediate byte", Esc("[1$~")},
        {"SS3 with two parameters", Esc("O2;5P")},
        {"Linux console, unknown letter", Esc("[[Z")},
        {"Linux console, digit", Esc("[[1")},
        {"doubled escape before CSI", Esc(Esc("[A"))},
        {"doubled escape before SS3", Esc(Esc("OP"))},
        {"doubled escape, Linux console", Esc(Esc("[[A"))},
        {"alt+escape", Esc(Esc(""))},
        {"over-long by one", Esc("[") + std::string(30, '0') + "1~"},
        {"far over-long", Esc("[") + std::string(100, '1') + "A"},
        {"over-long with a private marker", Esc("[?") + std::string(50, ';') + "h"},
    };
    for (const auto& [name, bytes] : dropped) {
        SCOPED_TRACE(name);
        // The "k" comes one millisecond after the last byte, well before the timeout, so the
        // sequence must have been ended by its own final byte. A leaked byte would add a key, and
        // a decoder still waiting would lose the "k" or turn it into alt+k.
        EXPECT_EQ(Decode(bytes + "k"), (Keys{"k"}));
    }
}

// The upper limit from the inside: "[", 29 zeros, "1" and "~" are 32 bytes after the escape. The
// table above has the same sequence with 30 zeros, 33 bytes, which is dropped.
TEST(KeyDecoder, LongestSequenceThatFitsStillDecodes) {
    ExpectDecodes({
        {"home with 29 leading zeros", Esc("[") + std::string(29, '0') + "1~", {Scan(0x47)}},
    });
}

// An escape inside an unfinished sequence abandons it without a key and starts afresh. With three
// escapes the first two cancel each other and the third makes alt+a.
TEST(KeyDecoder, InterruptedSequenceGivesWayToTheNext) {
    ExpectDecodes({
        {"CSI broken by a new CSI", Esc("[1") + Esc("[A"), {Scan(0x48)}},
        {"SS3 broken by a new CSI", Esc("O") + Esc("[B"), {Scan(0x50)}},
        {"Linux prefix broken by a new CSI", Esc("[[") + Esc("[C"), {Scan(0x4D)}},
        {"over-long broken by a new CSI",
         Esc("[") + std::string(40, '1') + Esc("[D"),
         {Scan(0x4B)}},
        {"three escapes then alt+a", Esc(Esc(Esc("a"))), {Scan(0x1E)}},
    });
}

// Plain, escape and UTF-8 keys share one queue and must not overtake each other, and repeats are
// not merged. "d" is a separate literal because "\xA9d" would be read as one hex escape.
TEST(KeyDecoder, KeysComeOutInOrder) {
    ExpectDecodes({
        {"mixed",
         "a" + Esc("[A") + "b" + Esc("OP") + "c" + Esc("x") + "\xC3\xA9" + "d",
         {"a", Scan(0x48), "b", Scan(0x3B), "c", Scan(0x2D), "\xE9", "d"}},
        {"same key repeated",
         Esc("[B") + Esc("[B") + Esc("[B"),
         {Scan(0x50), Scan(0x50), Scan(0x50)}},
    });
}

// The timing cases feed bytes at chosen times and look at the queue between them.
struct Timed {
    KeyDecoder decoder;
    KeyQueue queue;
    // All the bytes get the same arrival time, and Expire is not called, so whatever times out
    // during a Send does so through Feed.
    void Send(std::string_view bytes, std::int64_t at) {
        for (char byte : bytes)
            Feed(decoder, static_cast<std::uint8_t>(byte), at, queue);
    }
};

// A lone escape may be the start of a sequence, so it is held back. The deadline is inclusive: one
// millisecond earlier gives nothing, the exact time gives the key. Deadline is -1 whenever nothing
// is pending.
TEST(KeyDecoderTiming, LoneEscapeArrivesOnlyAtTheDeadline) {
    Timed t;
    EXPECT_EQ(Deadline(t.decoder), -1);
    t.Send("\x1B", 100);
    EXPECT_EQ(Pop(t.queue), "");
    EXPECT_EQ(Deadline(t.decoder), 100 + kEscapeTimeoutMs);
    Expire(t.decoder, 100 + kEscapeTimeoutMs - 1, t.queue);
    EXPECT_EQ(Pop(t.queue), "");
    Expire(t.decoder, Deadline(t.decoder), t.queue);
    EXPECT_EQ(Drain(t.queue), (Keys{"\x1B"}));
    EXPECT_EQ(Deadline(t.decoder), -1);
    Expire(t.decoder, 1000, t.queue);
    EXPECT_EQ(Pop(t.queue), "") << "the escape was delivered twice";
}

TEST(KeyDecoderTiming, EscapeThenKeyIsAltOnlyWithinTheTimeout) {
    {
        Timed t;
        t.Send("\x1B", 0);
        t.Send("a", kEscapeTimeoutMs - 1);
        EXPECT_EQ(Drain(t.queue), (Keys{Scan(0x1E)}));
    }
    {
        // No Expire in between: the late byte itself finishes the escape first.
        Timed t;
        t.Send("\x1B", 0);
        // Exactly at the timeout is already too late, the same limit that Expire applies.
        t.Send("a", kEscapeTimeoutMs);
        EXPECT_EQ(Drain(t.queue), (Keys{"\x1B", "a"}));
    }
    {
        Timed t;
        t.Send("\x1B", 0);
        // With the escape already delivered, the bracket has lost its meaning and both bytes are
        // ordinary keys.
        t.Send("[A", kEscapeTimeoutMs + 10);
        EXPECT_EQ(Drain(t.queue), (Keys{"\x1B", "[", "A"}));
    }
}

// Unlike a lone escape, a sequence that has got further gives no key at all when it times out.
TEST(KeyDecoderTiming, UnfinishedSequenceIsThrownAwayAndTheNextBytesDecode) {
    struct Step {
        const char* name;
        std::string unfinished;
    };
    for (const Step& s :
         {Step{"CSI 1", Esc("[1")}, Step{"CSI 1 ;", Esc("[1;")}, Step{"CSI alone", Esc("[")},
          Step{"SS3 alone", Esc("O")}, Step{"Linux prefix", Esc("[[")},
          Step{"over-long", Esc("[") + std::string(40, '1')}, Step{"UTF-8 lead", "\xE2\x82"}}) {
        SCOPED_TRACE(s.name);
        // Both ways of timing out must have the same effect, since a caller may feed the next byte
        // without having called Expire.
        for (bool expireCalled : {true, false}) {
            SCOPED_TRACE(expireCalled ? "expired by Expire" : "expired by the next byte");
            Timed t;
            t.Send(s.unfinished, 0);
            // This holds for the UTF-8 lead bytes as well: they wait under the same timeout as the
            // escape sequences.
            EXPECT_EQ(Deadline(t.decoder), kEscapeTimeoutMs);
            if (expireCalled) {
                Expire(t.decoder, kEscapeTimeoutMs, t.queue);
                EXPECT_EQ(Deadline(t.decoder), -1);
                EXPECT_EQ(Pop(t.queue), "");
            }
            // "A" would have finished each escape sequence had it come in time.
            t.Send("A~", 100);
            // A complete sequence straight afterwards shows that nothing of the abandoned one is
            // left in the decoder.
            t.Send(Esc("[B"), 101);
            EXPECT_EQ(Drain(t.queue), (Keys{"A", "~", Scan(0x50)}));
        }
    }
}

TEST(KeyDecoderTiming, SequenceSplitAcrossFeedsWithinTheTimeoutIsOneKey) {
    Timed t;
    // The longest gap that still counts as in time. Five bytes with four such gaps take far longer
    // in total than one timeout, so this passes only if the timeout runs from the latest byte.
    const std::int64_t step = kEscapeTimeoutMs - 1;
    t.Send("\x1B", 0);
    t.Send("[", step);
    EXPECT_EQ(Deadline(t.decoder), step + kEscapeTimeoutMs) << "each byte restarts the timeout";
    t.Send("1", 2 * step);
    t.Send("5", 3 * step);
    EXPECT_EQ(Pop(t.queue), "");
    t.Send("~", 4 * step);
    EXPECT_EQ(Drain(t.queue), (Keys{Scan(0x3F)}));
    EXPECT_EQ(Deadline(t.decoder), -1);

    // The same allowance between the two bytes of one UTF-8 character.
    t.Send("\xC3", 1000);
    t.Send("\xA9", 1000 + step);
    EXPECT_EQ(Drain(t.queue), (Keys{"\xE9"}));
}

// Were the empty key queued, Drain would stop at it and "b" would be missing from the result.
TEST(KeyQueue, PopGivesKeysInOrderAndEmptyWhenNone) {
    KeyQueue queue;
    EXPECT_EQ(Pop(queue), "");
    Push(queue, "a");
    Push(queue, Scan(0x48));
    Push(queue, "");  // "no key" is never queued
    Push(queue, "b");
    EXPECT_EQ(Drain(queue), (Keys{"a", Scan(0x48), "b"}));
    EXPECT_EQ(Pop(queue), "");
}

TEST(KeyQueue, KeepsOrderAcrossTheRingsEndAndDropsNewKeysWhenFull) {
    KeyQueue queue;
    // Three ahead, so that head and tail cross the end of the ring at different times.
    for (int i = 0; i < 3; ++i)
        Push(queue, std::to_string(i));
    // Three keys wait before each round; pushing i makes them i - 3 to i, so the pop must give i -
    // 3. Pushing three times the capacity in all takes both ends round the ring more than once.
    for (int i = 3; i < 3 * static_cast<int>(KeyQueue::kCapacity); ++i) {
        Push(queue, std::to_string(i));
        ASSERT_EQ(Pop(queue), std::to_string(i - 3));
    }
    // Removes the three keys still waiting, so that the filling below starts from an empty queue.
    Drain(queue);

    // Runs to kCapacity inclusive, one key more than fits. The last one must be refused, not
    // overwrite the oldest.
    for (std::size_t i = 0; i <= KeyQueue::kCapacity; ++i)
        Push(queue, std::to_string(i));
    // Checked before Drain, which empties the queue.
    EXPECT_EQ(queue.count, KeyQueue::kCapacity);
    const Keys kept = Drain(queue);
    // An ASSERT, because front and back on an empty vector are undefined.
    ASSERT_EQ(kept.size(), KeyQueue::kCapacity);
    EXPECT_EQ(kept.front(), "0");
    EXPECT_EQ(kept.back(), std::to_string(KeyQueue::kCapacity - 1));
}

}  // namespace
}  // namespace console
