#pragma once
// The keys: from redirected standard input, each byte a key; otherwise from the display,
// whose keys wait in a queue until polled.

#include <array>
#include <cstddef>

#include "console/display.h"
#include "console/keys.h"

namespace console {

struct KeyInput {
    int fd = 0;  // standard input, when it is redirected
    // Redirected input, read ahead. Left uninitialised: only bytes read into it are used,
    // and its pages are not touched before the first read.
    std::array<char, 65536> buffer;
    std::size_t next = 0;
    std::size_t end = 0;
    KeyQueue keys;  // from the display, not yet polled
};

// The next byte of redirected input, waiting for it if need be; EndOfInput at its end.
KeyString ReadInputByte(KeyInput& input);
// Sleeps until the display has keys, the deadline of a key under way passes, or a signal
// comes (once: a resize then returns, so that the caller can show the grid again), and
// takes every key that has arrived.
void SleepForDisplayKeys(KeyInput& input, Display& display);
// Throws away every key typed so far, read or not.
void DiscardKeys(KeyInput& input, Display& display);
// Sleeps until one key press has arrived whole (the bytes of an arrow too), and throws it
// away.
void SleepForOneKeyPress(KeyInput& input, Display& display);

}  // namespace console
