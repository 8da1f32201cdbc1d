#pragma once
// The system calls the program makes, each retried when a signal interrupts it, so that
// no other file has to know about EINTR.

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace host {

// Calls `call` again for as long as it fails with EINTR; returns its last result, with
// errno as that call left it.
template <typename Call>
auto Retrying(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

// Writes all of `bytes`, waiting whenever the descriptor is non-blocking and full; false
// when it takes no more (a closed pipe, a full disk), and what was not written is lost.
// Every write of the program to a stream or a terminal goes through here.
bool WriteAll(int fd, std::string_view bytes);

// Opens each of the standard descriptors 0, 1 and 2 that is closed on /dev/null: a closed
// input is then an empty one and a closed output a redirected one, and no file the
// program opens later can take their place. Called before anything else opens a file.
void OpenClosedStandardStreams();

// What ended a sleep.
enum class Wake { Readable, TimedOut, Signal };

// Sleeps until `fd` can be read or `timeoutMs` passes (-1: no limit). The wake signals
// (host/signals.h) are let in only here.
Wake SleepUntilReadable(int fd, int timeoutMs);
// A sleep of `ms` that a signal does not cut short.
void Pause(int ms);
// Whether `fd` has something to read right now.
bool Readable(int fd);

}  // namespace host
