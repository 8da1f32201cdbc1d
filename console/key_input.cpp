/*
 * Hands out redirected input a byte at a time from a block read ahead, and gathers the display's
 * keys in the queue of the same KeyInput. Both paths sleep until their descriptor is readable, and
 * throw EndOfInput once an end signal has come. SleepForOneKeyPress repeats the display's sleep.
 */
#include "console/key_input.h"

#include <cerrno>
#include <cstddef>

#include "host/end_signals.h"
#include "host/system_calls.h"

namespace console {

KeyString ReadInputByte(KeyInput& input) {
    while (input.next == input.end) {
        const host::Wake wake = host::SleepUntilReadable(input.fd, -1);
        // Tested before the wake result, so that a signal ends the input even when bytes are
        // ready.
        if (const int signal = host::EndSignal(); signal != 0) throw EndOfInput{signal};
        if (wake != host::Wake::Readable) continue;
        const std::ptrdiff_t got = host::ReadSome(input.fd, input.buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero is end of file; a lasting error ends the input alike.
        if (got <= 0) throw EndOfInput{};
        input.next = 0;
        input.end = static_cast<std::size_t>(got);
    }
    return KeyString::Of(input.buffer[input.next++]);
}

void SleepForDisplayKeys(KeyInput& input, Display& display) {
    const int deadline = display.KeyDeadlineMs();
    const host::Wake wake = host::SleepUntilReadable(display.KeyDescriptor(), deadline);
    if (const int signal = host::EndSignal(); signal != 0) throw EndOfInput{signal};
    if (wake == host::Wake::Readable)
        display.ReadKeys(input.keys);
    else if (wake == host::Wake::TimedOut && deadline >= 0)
        display.KeyDeadlinePassed(input.keys);
}

void DiscardKeys(KeyInput& input, Display& display) {
    display.DiscardKeys();
    input.keys = KeyQueue{};
}

void SleepForOneKeyPress(KeyInput& input, Display& display) {
    while (input.keys.count == 0)
        SleepForDisplayKeys(input, display);
    // A deadline still running means a key is half arrived; its remaining bytes would otherwise
    // count as a later press.
    while (display.KeyDeadlineMs() >= 0)
        SleepForDisplayKeys(input, display);
    input.keys = KeyQueue{};
}

}  // namespace console
