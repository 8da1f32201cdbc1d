#include "host/signals.h"

namespace host {
namespace {

// Set by the handler, read by EndSignal: the only state shared with a signal handler.
volatile std::sig_atomic_t endSignal = 0;

void NoteSignal(int signal) {
    if (signal == SIGHUP || signal == SIGTERM) endSignal = signal;
}

}  // namespace

sigset_t WakeSignals() {
    sigset_t set{};
    sigemptyset(&set);
    for (int signal : kWakeSignals)
        sigaddset(&set, signal);
    return set;
}

void TakeSignals(SignalSettings& found) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < kIgnoredSignals.size(); ++i)
        sigaction(kIgnoredSignals[i], &ignore, &found.ignored[i]);

    const sigset_t wake = WakeSignals();
    pthread_sigmask(SIG_BLOCK, &wake, &found.mask);
    struct sigaction note {};
    note.sa_handler = NoteSignal;
    note.sa_flags = SA_RESTART;
    sigemptyset(&note.sa_mask);
    for (std::size_t i = 0; i < kWakeSignals.size(); ++i)
        sigaction(kWakeSignals[i], &note, &found.wake[i]);
}

void PutBackSignals(const SignalSettings& found) {
    for (std::size_t i = 0; i < kWakeSignals.size(); ++i)
        sigaction(kWakeSignals[i], &found.wake[i], nullptr);
    for (std::size_t i = 0; i < kIgnoredSignals.size(); ++i)
        sigaction(kIgnoredSignals[i], &found.ignored[i], nullptr);
    pthread_sigmask(SIG_SETMASK, &found.mask, nullptr);
}

int EndSignal() {
    return endSignal;
}

}  // namespace host
