#pragma once
// The keys: from redirected standard input, each byte a key; otherwise from the display,
// whose keys wait in a queue until polled.

#include <array>
#include <cstddef>

#include "console/display.h"
#include "console/key_decoder.h"

namespace console {

struct KeyInput {
    int fd = 0;  // standard input, when it is redirected
    // Redirected input, read ahead. Left uninitialised: only bytes read into it are used,
    // and its pages are not touched before the first read.
    std::array<char, 65536> buffer;
    std::size_t next = 0;
    std::size_t end = 0;
    KeyDecoder decoder;
    KeyQueue keys;  // decoded and not yet polled
    // How long the bytes of one key may take to arrive, once nothing more is waiting.
    int escapeDelayMs = kDefaultEscapeDelayMs;
};

// The next byte of redirected input, waiting for it if need be; EndOfInput at its end.
KeyString NextInputByte(KeyInput& input);
// Sleeps until the display has keys or a signal comes (once: a resize then returns, so
// that the caller can show the grid again), and takes every key that has arrived. A sequence that
// is under way is finished only after the escape delay has passed with nothing more to read, so
// that bytes already waiting are never split.
void AwaitDisplayKeys(KeyInput& input, Display& display);
// Throws away every key typed so far, read or not.
void DiscardKeys(KeyInput& input, Display& display);
// Waits for one key press and takes all of its bytes (those of an arrow too).
void AwaitKeyPress(KeyInput& input, Display& display);

}  // namespace console
