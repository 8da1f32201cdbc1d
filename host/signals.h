#pragma once
// The program's signals, as a POSIX system has them; what the rest of the program asks of
// them, on any system, is in host/end_signals.h. Nothing runs between the program's
// statements: every signal that ends the program and a resize are blocked for the whole
// run; their handler only notes them. They are let in wherever the program waits
// (host::SleepUntilReadable for keys, host::WriteAll for output that finds no room), and
// one that waits blocked is taken wherever the program works on without waiting: each
// time keys are read (TakeEndSignal).
//
// End signals (a hang-up, a termination, and every other signal whose default would end
// the process without a fault: the user signals, the timers, the real-time signals...)
// end the program as a termination does: the terminal given back, the save untouched,
// status 128 + n. That holds also for one that comes with the last key or while the
// program ends: the process always exits, and is never ended by the signal itself. Once
// the store has begun they decide nothing: the store does (HoldEndSignals).
//
// Crash signals (a fault, an abort) give the display back from the handler, with
// async-signal-safe calls only, and then end the process as they would have. Once the
// store has begun, one that another process sends (kill, sigqueue: no fault of the
// program's) is held as an end signal is, so that the store is never torn; a fault, or an
// abort of the program's own, still ends it at once.
//
// Ctrl+C and Ctrl+\ stop nothing: on the terminal they are keys, and a signal sent from
// elsewhere is ignored. Output to a closed pipe is lost and nothing else. A write past the
// file-size limit fails and is reported, instead of killing the program.

#include <array>
#include <csignal>

#include "host/end_signals.h"

namespace host {

// With every real-time signal, SIGRTMIN to SIGRTMAX, which is no constant.
constexpr std::array<int, 11> kEndSignals = {SIGHUP,  SIGTERM,   SIGUSR1,  SIGUSR2,
                                             SIGALRM, SIGVTALRM, SIGPROF,  SIGIO,
                                             SIGXCPU, SIGPWR,    SIGSTKFLT};
constexpr std::array<int, 7> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                              SIGABRT, SIGSYS, SIGTRAP};
constexpr std::array<int, 4> kIgnoredSignals = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};

// What TakeSignals changed, for PutBackSignals: the action found for each signal number.
struct SignalSettings {
    std::array<struct sigaction, NSIG> actions{};
    sigset_t mask{};
};

void TakeSignals(SignalSettings& found, CrashRestore restoreAfterCrash = nullptr);
// Puts every action and the signal mask back as found, except that the end signals stay
// blocked: from here on one has nothing left to end, and the process exits with the status
// the program has decided (EndSignalAtTheEnd).
void PutBackSignals(const SignalSettings& found);

// The end signals and SIGWINCH.
sigset_t WakeSignals();
// The signal mask to sleep under: the present one with the wake signals let in.
sigset_t SleepMask();
}  // namespace host
