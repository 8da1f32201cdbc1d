#pragma once
// The system calls the program makes, each retried when a signal interrupts it, so that
// no other file has to know about EINTR.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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
// The wait lets the wake signals in (host/signals.h); once an end signal has come, nothing
// waits any more: what goes at once is written, the rest is lost. Every write of the
// program to a stream or a terminal goes through here.
bool WriteAll(int fd, std::string_view bytes);
// One read of what is there, at most `buffer`'s size: the count, 0 at the end, -1 with errno.
std::ptrdiff_t ReadSome(int fd, std::span<char> buffer);
// Whether `fd` is a terminal.
bool IsTerminal(int fd);
// Opens the file at `path` for reading with ReadSome, without waiting for it (a FIFO
// with no writer yet reads as empty): the descriptor, or -1 with errno.
int OpenToRead(const std::string& path);
// Closes a descriptor of OpenToRead.
void CloseDescriptor(int fd);

// A descriptor of the program's own for the pipe or terminal that another one writes to,
// non-blocking: a write that finds no room fails at once, and WriteAll waits for room in a
// sleep that an end signal cuts short, where a write that waits (to a pipe nobody reads, a
// stopped terminal) could never be ended. Opened anew (through /proc/self/fd), so that the
// flag is this descriptor's alone and not that of the file shared with other programs.
class NonBlockingOutput {
  public:
    NonBlockingOutput() = default;
    ~NonBlockingOutput();
    NonBlockingOutput(const NonBlockingOutput&) = delete;
    NonBlockingOutput& operator=(const NonBlockingOutput&) = delete;

    // The descriptor to write to instead of `fd`: the program's own, or `fd` itself for any
    // other file (a regular file or /dev/null never keeps a write waiting; a socket cannot
    // be opened anew) or when it cannot be opened. Closed with this object.
    int Open(int fd);

  private:
    int own_ = -1;
};

// Opens each of the standard descriptors 0, 1 and 2 that is closed on /dev/null: a closed
// input is then an empty one and a closed output a redirected one, and no file the
// program opens later can take their place. Called before anything else opens a file.
void OpenClosedStandardStreams();

// What ended a sleep.
enum class Wake { Readable, TimedOut, Signal };

// Sleeps until `fd` can be read or `timeoutMs` passes (-1: no limit), with the wake signals
// (host/signals.h) let in. Signal at once when an end signal has come, and also when `fd`
// is readable at once but an end signal waits (host::TakeEndSignal): input that never
// pauses would otherwise never let it in.
Wake SleepUntilReadable(int fd, int timeoutMs);
// A sleep of `ms` that a signal does not cut short.
void Pause(int ms);
// Whether `fd` has something to read right now.
bool Readable(int fd);

}  // namespace host
