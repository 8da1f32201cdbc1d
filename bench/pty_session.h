#pragma once
// A program run on its own pseudo-terminal, with every byte it writes timed on arrival.
//
// The child becomes a session leader with the pty as its controlling terminal, so the
// benchmark needs no terminal of its own. Output is only read inside Collect and Idle; the
// pty's buffer holds far more than any program here writes while it waits. Like a terminal,
// the session answers the device attributes (CSI c) as soon as they are asked for.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The strings as an exec argument or environment array, ending in a null pointer; they
// must outlive it.
std::vector<char*> PointersTo(std::vector<std::string>& strings);

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to);

// What the program wrote in answer to one stimulus (its start or a key).
struct Burst {
    std::string bytes;
    double lastByteMs = -1;  // from the stimulus to the arrival of the last byte; -1: none came
    bool quiet = false;      // output stopped (for the quiet period) before the time allowed
    bool ended = false;      // the pty closed: the program is gone
};

struct PtyOptions {
    int rows = 30;
    int columns = 80;
    std::string term = "xterm-256color";
    std::string workingDirectory;
    // "NAME=value" entries added to the environment, after TERM.
    std::vector<std::string> env;
};

class PtySession {
  public:
    // Starts `program` with `args` after argv[0]. Throws std::system_error when the pty
    // cannot be made; a program that cannot start shows as a session that ends at once.
    PtySession(const std::string& program, const std::vector<std::string>& args,
               const PtyOptions& options);
    // Kills the child (by its pid) if it still runs and reaps it.
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t Pid() const { return pid_; }

    // The output since the start, until `marker` has shown and then nothing came for
    // `quietMs`, or `timeoutMs` passed.
    Burst AwaitStart(std::string_view marker, int quietMs, int timeoutMs);
    // Writes `key` in one write, then collects the answer as above (no marker).
    Burst SendKey(std::string_view key, int quietMs, int timeoutMs);
    // Writes `key` in one write; the time it was written.
    Clock::time_point Write(std::string_view key);
    // The output since `from`, collected as above (no marker).
    Burst CollectSince(Clock::time_point from, int quietMs, int timeoutMs);
    // Reads for `ms`, returning whatever came meanwhile (a waiting program writes nothing).
    std::string Idle(int ms);
    // Reads until the child exits; its wait status, or -1 when it did not end in time.
    int WaitExit(int timeoutMs);

  private:
    // quietMs < 0: read until the time is up.
    Burst Collect(Clock::time_point from, std::string_view marker, int quietMs, int timeoutMs);
    bool Reap(int options);
    void Answer(const std::string& bytes, std::size_t from) const;

    int masterFd_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
    Clock::time_point started_;
};

}  // namespace bench
