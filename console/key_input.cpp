#include "console/key_input.h"

#include <unistd.h>

#include "host/end_signals.h"
#include "host/system_calls.h"

namespace console {
namespace {

// One sleep of the key wait: up to the escape delay while a sequence is under way.
void SleepForKeys(KeyInput& input, Display& display) {
    const bool pending = Pending(input.decoder);
    const host::Wake wake =
        host::SleepUntilReadable(display.KeyDescriptor(), pending ? input.escapeDelayMs : -1);
    if (const int signal = host::EndSignal(); signal != 0) throw EndOfInput{signal};
    if (wake == host::Wake::Readable)
        display.ReadKeys(input.decoder, input.keys);
    else if (wake == host::Wake::TimedOut && pending)
        Expire(input.decoder, input.keys);
}

}  // namespace

KeyString NextInputByte(KeyInput& input) {
    while (input.next == input.end) {
        const host::Wake wake = host::SleepUntilReadable(input.fd, -1);
        if (const int signal = host::EndSignal(); signal != 0) throw EndOfInput{signal};
        if (wake != host::Wake::Readable) continue;
        const ssize_t got = read(input.fd, input.buffer.data(), input.buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) throw EndOfInput{};
        input.next = 0;
        input.end = static_cast<std::size_t>(got);
    }
    return KeyString::Of(input.buffer[input.next++]);
}

void AwaitDisplayKeys(KeyInput& input, Display& display) {
    SleepForKeys(input, display);
}

void DiscardKeys(KeyInput& input, Display& display) {
    display.DiscardKeys();
    input.decoder = KeyDecoder{};
    input.keys = KeyQueue{};
}

void AwaitKeyPress(KeyInput& input, Display& display) {
    while (input.keys.count == 0)
        SleepForKeys(input, display);
    while (Pending(input.decoder))
        SleepForKeys(input, display);
    input.keys = KeyQueue{};
}

}  // namespace console
