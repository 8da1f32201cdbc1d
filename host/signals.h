#pragma once
// The program's signals. Nothing runs between the program's statements: every signal that
// ends the program and a resize are blocked for the whole run and let in only while the
// program sleeps for a key (host::SleepUntilReadable); their handler only notes them.
//
// End signals (a hang-up, a termination, and every other signal whose default would end
// the process without a fault: the user signals, the timers, the real-time signals...)
// end the program as a termination does: the terminal given back, the save untouched,
// status 128 + n. Once the store has begun they decide nothing: the store does
// (HoldEndSignals).
//
// Crash signals (a fault, an abort) give the display back from the handler, with
// async-signal-safe calls only, and then end the process as they would have.
//
// Ctrl+C and Ctrl+\ stop nothing: on the terminal they are keys, and a signal sent from
// elsewhere is ignored. Output to a closed pipe is lost and nothing else. A write past the
// file-size limit fails and is reported, instead of killing the program.

#include <array>
#include <csignal>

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

// Run from a crash signal's handler before the signal ends the process.
using CrashRestore = void (*)() noexcept;

void TakeSignals(SignalSettings& found, CrashRestore restoreAfterCrash = nullptr);
void PutBackSignals(const SignalSettings& found);

// The end signals and SIGWINCH.
sigset_t WakeSignals();
// The signal mask to sleep under: the present one with the wake signals let in.
sigset_t SleepMask();
// The end signal that has arrived first, or 0.
int EndSignal();
// From now on an end signal no longer changes how the program ends: it is held until the
// process ends, and the status is what the store under way decides.
void HoldEndSignals();

}  // namespace host
