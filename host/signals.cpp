#include "host/signals.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>

namespace host {
namespace {

// The state shared with the handlers: set before the handlers are installed, or written
// by a handler and read by the program.
volatile std::sig_atomic_t endSignal = 0;
std::atomic<CrashRestore> crashRestore{nullptr};
// What each of kCrashSignals does once the display is given back: as found at start.
std::array<struct sigaction, kCrashSignals.size()> crashFound{};
bool endSignalsHeld = false;

// An alternate stack for the crash handler, so that it runs even after a stack overflow.
// Untouched memory until a crash needs it.
constexpr std::size_t kCrashStackBytes = std::size_t{64} * 1024;
alignas(16) std::array<char, kCrashStackBytes> crashStack;

template <typename Each>
void ForEachEndSignal(Each each) {
    for (int signal : kEndSignals)
        each(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        each(signal);
}

sigset_t EndSignalSet() {
    sigset_t set{};
    sigemptyset(&set);
    ForEachEndSignal([&](int signal) { sigaddset(&set, signal); });
    return set;
}

void NoteSignal(int signal) {
    if (signal != SIGWINCH && endSignal == 0) endSignal = signal;
}

void OnCrash(int signal) {
    if (const CrashRestore restore = crashRestore.load(); restore != nullptr) restore();
    // Ended as the signal would have ended the process: by the action found at start (the
    // default, unless a sanitizer has put in its own), once this handler returns. A fault
    // cannot be ignored.
    struct sigaction found {};
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
        if (kCrashSignals[i] == signal) found = crashFound[i];
    if ((found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_IGN)
        found.sa_handler = SIG_DFL;
    sigaction(signal, &found, nullptr);
    raise(signal);
}

void Install(int signal, void (*handler)(int), int flags, const sigset_t& during,
             SignalSettings& found) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    action.sa_mask = during;
    sigaction(signal, &action, &found.actions[static_cast<std::size_t>(signal)]);
}

void UseCrashStack() {
    stack_t present{};
    if (sigaltstack(nullptr, &present) != 0 || (present.ss_flags & SS_DISABLE) == 0) return;
    stack_t crash{};
    crash.ss_sp = crashStack.data();
    crash.ss_size = crashStack.size();
    sigaltstack(&crash, nullptr);
}

}  // namespace

sigset_t WakeSignals() {
    sigset_t set = EndSignalSet();
    sigaddset(&set, SIGWINCH);
    return set;
}

sigset_t SleepMask() {
    sigset_t mask{};
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    const sigset_t wake = WakeSignals();
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&wake, signal) == 1) sigdelset(&mask, signal);
    return mask;
}

void TakeSignals(SignalSettings& found, CrashRestore restoreAfterCrash) {
    sigset_t none{};
    sigemptyset(&none);
    for (int signal : kIgnoredSignals)
        Install(signal, SIG_IGN, 0, none, found);

    const sigset_t wake = WakeSignals();
    pthread_sigmask(SIG_BLOCK, &wake, &found.mask);
    ForEachEndSignal([&](int signal) { Install(signal, NoteSignal, SA_RESTART, none, found); });
    Install(SIGWINCH, NoteSignal, SA_RESTART, none, found);

    crashRestore.store(restoreAfterCrash);
    UseCrashStack();
    sigset_t all{};
    sigfillset(&all);
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
        Install(kCrashSignals[i], OnCrash, SA_ONSTACK, all, found);
        crashFound[i] = found.actions[static_cast<std::size_t>(kCrashSignals[i])];
    }
}

void PutBackSignals(const SignalSettings& found) {
    const auto putBack = [&](int signal) {
        sigaction(signal, &found.actions[static_cast<std::size_t>(signal)], nullptr);
    };
    for (int signal : kCrashSignals)
        putBack(signal);
    crashRestore.store(nullptr);
    ForEachEndSignal(putBack);
    putBack(SIGWINCH);
    for (int signal : kIgnoredSignals)
        putBack(signal);
    sigset_t mask = found.mask;
    // A held signal stays blocked until the process has ended, so that it cannot end it.
    if (endSignalsHeld) ForEachEndSignal([&](int signal) { sigaddset(&mask, signal); });
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

int EndSignal() {
    return endSignal;
}

void HoldEndSignals() {
    endSignalsHeld = true;
}

}  // namespace host
