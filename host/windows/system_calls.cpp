#include "host/system_calls.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <array>

#include "host/end_signals.h"
#include "host/windows/handles.h"

namespace host {

namespace windows {

HANDLE HandleOf(int fd) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the runtime hands the handle out so
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace windows

namespace {

using windows::HandleOf;

// How often a wait for a pipe, which Windows cannot wait for, looks again.
constexpr DWORD kPipePollMs = 10;

Wake ReadableUnlessEnded() {
    return EndSignal() != 0 ? Wake::Signal : Wake::Readable;
}

// A console's input, waited for with the end event.
Wake WaitForConsole(HANDLE handle, DWORD limit) {
    const std::array<HANDLE, 2> both{windows::EndEvent(), handle};
    const DWORD woke = WaitForMultipleObjects(2, both.data(), FALSE, limit);
    if (woke == WAIT_OBJECT_0 + 1) return ReadableUnlessEnded();
    return woke == WAIT_TIMEOUT ? Wake::TimedOut : Wake::Signal;
}

// A pipe, which Windows cannot wait for: its bytes looked at every few milliseconds.
Wake WaitForPipe(HANDLE handle, DWORD limit) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        DWORD waiting = 0;
        // A pipe whose writer has gone is readable: the read finds its end.
        if (PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) == 0 || waiting > 0)
            return ReadableUnlessEnded();
        if (limit != INFINITE && GetTickCount64() - start >= limit) return Wake::TimedOut;
        if (WaitForSingleObject(windows::EndEvent(), kPipePollMs) == WAIT_OBJECT_0)
            return Wake::Signal;
    }
}

// What a wait for `handle` over at most `timeoutMs` found; a file is always readable.
Wake WaitReadable(HANDLE handle, int timeoutMs) {
    const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (windows::IsConsole(handle)) return WaitForConsole(handle, limit);
    if (GetFileType(handle) == FILE_TYPE_PIPE) return WaitForPipe(handle, limit);
    return ReadableUnlessEnded();
}

}  // namespace

std::ptrdiff_t ReadSome(int fd, std::span<char> buffer) {
    const HANDLE handle = HandleOf(fd);
    DWORD got = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    if (ReadFile(handle, buffer.data(), size, &got, nullptr) == 0) {
        // A pipe whose writer has gone: its end.
        if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
        errno = windows::ErrnoOf(GetLastError());
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

bool IsTerminal(int fd) {
    return windows::IsConsole(HandleOf(fd));
}

int OpenToRead(const std::string& path) {
    return _open(path.c_str(), _O_RDONLY | _O_BINARY);
}

void CloseDescriptor(int fd) {
    _close(fd);
}

bool WriteAll(int fd, std::string_view bytes) {
    const HANDLE handle = HandleOf(fd);
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (WriteFile(handle, bytes.data(), size, &written, nullptr) == 0 || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Windows has no descriptor of the program's own to open on a pipe: the writes go to the
// standard output itself, and the object never owns one.
NonBlockingOutput::~NonBlockingOutput() {
    own_ = -1;
}

int NonBlockingOutput::Open(int fd) {
    return own_ >= 0 ? own_ : fd;
}

void OpenClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (HandleOf(fd) != INVALID_HANDLE_VALUE) continue;
        const int opened = _open("NUL", _O_RDWR | _O_BINARY);
        if (opened >= 0 && opened != fd) {
            _dup2(opened, fd);
            _close(opened);
        }
    }
}

Wake SleepUntilReadable(int fd, int timeoutMs) {
    if (EndSignal() != 0) return Wake::Signal;
    return WaitReadable(HandleOf(fd), timeoutMs);
}

void Pause(int ms) {
    Sleep(static_cast<DWORD>(ms));
}

bool Readable(int fd) {
    return WaitReadable(HandleOf(fd), 0) == Wake::Readable;
}

}  // namespace host
