// The system calls in the browser: no descriptors but the page's own inputs, whose waits
// suspend the program (Asyncify) until the page has something for it; nothing runs while
// it waits with no limit.

#include "host/system_calls.h"

#include <cerrno>

#include <emscripten.h>

namespace host {
namespace {

// clang-format off
EM_ASYNC_JS(int, JsSleepUntilReadable, (int fd, int timeoutMs), {
    return await Module.host.sleepUntilReadable(fd, timeoutMs);
});
EM_ASYNC_JS(void, JsPause, (int ms), {
    await Module.host.pause(ms);
});
EM_JS(int, JsReadable, (int fd), {
    return Module.host.readable(fd) ? 1 : 0;
});
EM_JS(void, JsWrite, (int fd, const char* bytes, int count), {
    Module.host.write(fd, UTF8ToString(bytes, count));
});
// clang-format on

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
    JsWrite(fd, bytes.data(), static_cast<int>(bytes.size()));
    return true;
}

// The page has no input stream: at its end at once.
std::ptrdiff_t ReadSome(int /*fd*/, std::span<char> /*buffer*/) {
    return 0;
}

bool IsTerminal(int /*fd*/) {
    return false;
}

// A page has no files to read by name.
int OpenToRead(const std::string& /*path*/) {
    errno = ENOENT;
    return -1;
}

void CloseDescriptor(int /*fd*/) {}

// NonBlockingOutput and OpenClosedStandardStreams serve the native frame alone: the page
// has no streams another program shares.

Wake SleepUntilReadable(int fd, int timeoutMs) {
    return JsSleepUntilReadable(fd, timeoutMs) == 0 ? Wake::Readable : Wake::TimedOut;
}

void Pause(int ms) {
    JsPause(ms);
}

bool Readable(int fd) {
    return JsReadable(fd) != 0;
}

}  // namespace host
