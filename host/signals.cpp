#include "host/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <ctime>

namespace host {
namespace {

// The state shared with the handlers: set before the handlers are installed, or written
// by a handler and read by the program.
volatile std::sig_atomic_t endSignal = 0;
std::atomic<CrashRestore> crashRestore{nullptr};
// What each of kCrashSignals does once the display is given back: as found at start.
std::array<struct sigaction, kCrashSignals.size()> crashFound{};
std::atomic<bool> endSignalsHeld{false};
// The end signals, for TakeEndSignal; empty until TakeSignals has blocked them.
sigset_t endSignalSet{};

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

// Whether a crash signal was sent by a process rather than raised by a fault: kill and
// sigqueue, or tgkill from another process. A fault comes from the kernel (si_code above
// 0); abort() and raise() of the program's own are a tgkill from its own process.
bool SentFromOutside(const siginfo_t& info) {
    return info.si_code == SI_USER || info.si_code == SI_QUEUE ||
           (info.si_code == SI_TKILL && info.si_pid != getpid());
}

void OnCrash(int signal, siginfo_t* info, void* /*context*/) {
    if (endSignalsHeld.load() && info != nullptr && SentFromOutside(*info)) {
        // Held, so that the store under way is finished: noted as an end signal would be,
        // which ends a key wait after the store, and the status is the store's.
        NoteSignal(signal);
        return;
    }
    if (const CrashRestore restore = crashRestore.load(); restore != nullptr) restore();
    // Ended as the signal would have ended the process: by the action found at start (the
    // default, unless a sanitizer has put in its own), once this handler returns. A fault
    // cannot be ignored.
    struct sigaction found = {};
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
        if (kCrashSignals[i] == signal) found = crashFound[i];
    if ((found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_IGN)
        found.sa_handler = SIG_DFL;
    sigaction(signal, &found, nullptr);
    raise(signal);
}

void Install(int signal, struct sigaction& action, SignalSettings& found) {
    sigaction(signal, &action, &found.actions[static_cast<std::size_t>(signal)]);
}

void Install(int signal, void (*handler)(int), int flags, const sigset_t& during,
             SignalSettings& found) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    action.sa_mask = during;
    Install(signal, action, found);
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
    endSignalSet = EndSignalSet();
    ForEachEndSignal([&](int signal) { Install(signal, NoteSignal, SA_RESTART, none, found); });
    Install(SIGWINCH, NoteSignal, SA_RESTART, none, found);

    crashRestore.store(restoreAfterCrash);
    UseCrashStack();
    struct sigaction crash = {};
    crash.sa_sigaction = OnCrash;
    crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&crash.sa_mask);
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
        Install(kCrashSignals[i], crash, found);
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
    // The end signals stay blocked until the process has ended, so that none can end it:
    // one that waits is taken by EndSignalAtTheEnd, and one that comes later is lost.
    sigset_t mask = found.mask;
    ForEachEndSignal([&](int signal) { sigaddset(&mask, signal); });
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

namespace {
// What TakeProgramSignals changed.
SignalSettings programSignals;
}  // namespace

void TakeProgramSignals(CrashRestore restoreAfterCrash) {
    TakeSignals(programSignals, restoreAfterCrash);
}

void PutBackProgramSignals() {
    PutBackSignals(programSignals);
}

int EndSignal() {
    return endSignal;
}

int TakeEndSignal() {
    if (endSignal == 0) {
        const timespec now{};
        if (const int taken = sigtimedwait(&endSignalSet, nullptr, &now); taken > 0)
            NoteSignal(taken);
    }
    return endSignal;
}

void HoldEndSignals() {
    endSignalsHeld.store(true);
}

int EndSignalAtTheEnd() {
    const int signal = TakeEndSignal();
    return endSignalsHeld.load() ? 0 : signal;
}

}  // namespace host
