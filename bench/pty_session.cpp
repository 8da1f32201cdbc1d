/*
 * Runs a program on its own pseudo-terminal and measures when its output arrives. The constructor
 * starts the child and notes the launch time; Write and SendKey feed it keys, and Collect gathers
 * what it prints until the output falls quiet, the time runs out or the pty ends. AwaitStart,
 * CollectSince and Idle are Collect with different starting points and stop rules. WaitExit and
 * the destructor both end the child's life through Reap, which remembers that the pid has been
 * waited for.
 */
#include "bench/pty_session.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

extern char** environ;

namespace bench {
namespace {

// Variables that would override the pty's size, the terminal type or its colours.
bool Dropped(std::string_view entry) {
    // The "=" makes each entry match a whole variable name: "TERM=" drops TERM=xterm but keeps
    // TERM_PROGRAM=x.
    for (std::string_view name :
         {"TERM=", "LINES=", "COLUMNS=", "TERMCAP=", "TERMINFO=", "COLORTERM="})
        if (entry.starts_with(name)) return true;
    return false;
}

}  // namespace

// The pointers lead into the strings' own buffers, so the vector must be complete before the call
// and stay alive and unchanged while they are used. The closing null is the end mark execve needs.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& entry : strings)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    return pointers;
}

double MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args,
                       const PtyOptions& options) {
    // Everything the child needs is built before the fork.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!Dropped(*entry)) env.emplace_back(*entry);
    // Added after the filter, so options.env may itself set LINES or COLUMNS.
    env.push_back("TERM=" + options.term);
    env.insert(env.end(), options.env.begin(), options.env.end());
    const std::vector<char*> envp = PointersTo(env);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    const std::vector<char*> argv = PointersTo(argStrings);

    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    // Taken before the fork, so start-up times include the fork and the exec.
    started_ = Clock::now();
    pid_ = forkpty(&masterFd_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "forkpty");
    // In the child, _exit skips the exit handlers and stdio buffers copied from the parent. A
    // failed chdir or exec shows up only as exit code 126 or 127. execve does not search PATH, and
    // a relative program path is resolved after the chdir.
    if (pid_ == 0) {
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

PtySession::~PtySession() {
    if (!reaped_) {
        // The kill must come first, or the blocking Reap could wait forever. Once reaped, the pid
        // may belong to another process, hence the check.
        kill(pid_, SIGKILL);
        Reap(0);
    }
    close(masterFd_);
}

// With WNOHANG, waitpid gives 0 while the child runs, and the result stays false; with 0 it
// blocks.
bool PtySession::Reap(int options) {
    if (reaped_) return true;
    int status = 0;
    pid_t got = 0;
    do {
        got = waitpid(pid_, &status, options);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
        reaped_ = true;
        status_ = status;
    }
    return reaped_;
}

// The device attributes asked for (CSI c) in what came from `from` on, answered at once as
// terminals answer them (a VT220's); the questions about the colours go unanswered, as
// tmux leaves them.
void PtySession::Answer(const std::string& bytes, std::size_t from) const {
    // A query may be split between reads, so the search backs up two bytes: with from = 10, an ESC
    // at 8 is still found. Backing up three would answer an earlier query again.
    if (bytes.find("\x1B[c", from < 2 ? 0 : from - 2) == std::string::npos) return;
    constexpr std::string_view kAttributes = "\x1B[?62;22c";
    // A pty that takes no more is gone; the read after finds that out.
    [[maybe_unused]] const ssize_t put = write(masterFd_, kAttributes.data(), kAttributes.size());
}

Burst PtySession::Collect(Clock::time_point from, std::string_view marker, int quietMs,
                          int timeoutMs) {
    Burst burst;
    const Clock::time_point deadline = from + std::chrono::milliseconds(timeoutMs);
    Clock::time_point lastByte{};
    bool markerSeen = marker.empty();
    std::array<char, 65536> buffer{};
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) break;
        double waitMs = MsBetween(now, deadline);
        // Silence counts only after the marker and some output; a negative quietMs turns this stop
        // off. With quietMs 50 and the last byte at 120 ms, collection ends at about 170 ms.
        if (quietMs >= 0 && markerSeen && burst.lastByteMs >= 0) {
            const double quietLeft = quietMs - MsBetween(lastByte, now);
            if (quietLeft <= 0) {
                burst.quiet = true;
                break;
            }
            waitMs = std::min(waitMs, quietLeft);
        }
        pollfd input{masterFd_, POLLIN, 0};
        // Rounded up, since 0.4 ms cut to 0 would make poll return at once and the loop spin.
        const int ready = poll(&input, 1, static_cast<int>(waitMs) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t got = read(masterFd_, buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {  // EIO once the child and its descendants closed the pty
            burst.ended = true;
            break;
        }
        lastByte = Clock::now();
        const std::size_t before = burst.bytes.size();
        burst.bytes.append(buffer.data(), static_cast<std::size_t>(got));
        Answer(burst.bytes, before);
        burst.lastByteMs = MsBetween(from, lastByte);
        // Searches everything gathered, so a marker split between reads is found.
        if (!markerSeen) markerSeen = burst.bytes.find(marker) != std::string::npos;
    }
    if (!markerSeen) burst.quiet = false;
    return burst;
}

Burst PtySession::AwaitStart(std::string_view marker, int quietMs, int timeoutMs) {
    return Collect(started_, marker, quietMs, timeoutMs);
}

// Output still unread from before the key would count as its response; Idle can drain it first.
Burst PtySession::SendKey(std::string_view key, int quietMs, int timeoutMs) {
    return CollectSince(Write(key), quietMs, timeoutMs);
}

Burst PtySession::CollectSince(Clock::time_point from, int quietMs, int timeoutMs) {
    return Collect(from, "", quietMs, timeoutMs);
}

// Returns the time before the first byte is written, so latencies include the write itself. The
// loop handles partial writes.
Clock::time_point PtySession::Write(std::string_view key) {
    const Clock::time_point sent = Clock::now();
    std::string_view rest = key;
    while (!rest.empty()) {
        const ssize_t written = write(masterFd_, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw std::system_error(errno, std::generic_category(), "write to pty");
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return sent;
}

std::string PtySession::Idle(int ms) {
    return Collect(Clock::now(), "", -1, ms).bytes;
}

// Keeps reading and discarding output, since a child blocked on a full pty could not exit. Returns
// the raw wait status, so exit code 127 comes back as 32512 (127 * 256), or -1 on timeout with the
// child not yet reaped.
int PtySession::WaitExit(int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::array<char, 4096> buffer{};
    while (!Reap(WNOHANG)) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return -1;
        pollfd input{masterFd_, POLLIN, 0};
        // Once the pty is closed, poll reports it at once; the child is then about to end.
        if (poll(&input, 1, 10) > 0 && read(masterFd_, buffer.data(), buffer.size()) <= 0)
            usleep(1000);
    }
    return status_;
}

}  // namespace bench
