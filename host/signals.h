#pragma once
// The program's signals. Nothing runs between the program's statements: a hang-up, a
// termination or a resize is blocked for the whole run and let in only while the program
// sleeps for a key (host::SleepUntilReadable); its handler only notes it.
//
// Ctrl+C and Ctrl+\ stop nothing: on the terminal they are keys, and a signal sent from
// elsewhere is ignored. Output to a closed pipe is lost and nothing else. A write past the
// file-size limit fails and is reported, instead of killing the program.

#include <array>
#include <csignal>

namespace host {

constexpr std::array<int, 3> kWakeSignals = {SIGHUP, SIGTERM, SIGWINCH};
constexpr std::array<int, 4> kIgnoredSignals = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};

// What TakeSignals changed, for PutBackSignals.
struct SignalSettings {
    std::array<struct sigaction, kWakeSignals.size()> wake{};
    std::array<struct sigaction, kIgnoredSignals.size()> ignored{};
    sigset_t mask{};
};

void TakeSignals(SignalSettings& found);
void PutBackSignals(const SignalSettings& found);

sigset_t WakeSignals();
// The hang-up or termination signal that has arrived, or 0.
int EndSignal();

}  // namespace host
