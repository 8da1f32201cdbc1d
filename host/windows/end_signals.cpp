// The end signals of a Windows console program: the console's control events. Closing
// the console window is a hang-up (1, status 129), a log-off or shut-down a termination
// (15); Ctrl+C is a key (the console's processed input is off while the program runs) and
// Ctrl+Break ends nothing, as Ctrl+C and Ctrl+\ on a terminal. A crash (an exception
// nobody handles) gives the display back before the process ends as it would have.

#include <atomic>

#include "host/end_signals.h"
#include "host/windows/handles.h"

namespace host {
namespace {

constexpr int kHangUp = 1;
constexpr int kTermination = 15;

std::atomic<int> endSignal{0};
std::atomic<bool> endSignalsHeld{false};
std::atomic<CrashRestore> crashRestore{nullptr};
LPTOP_LEVEL_EXCEPTION_FILTER crashFilterFound = nullptr;

BOOL WINAPI OnControl(DWORD event) {
    int signal = 0;
    switch (event) {
        case CTRL_CLOSE_EVENT:
            signal = kHangUp;
            break;
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            signal = kTermination;
            break;
        default:
            return TRUE;
    }
    int none = 0;
    endSignal.compare_exchange_strong(none, signal);
    SetEvent(windows::EndEvent());
    // Returning would end the process here and now; the program ends itself instead, with
    // the display given back and its own status, within the time the system allows.
    Sleep(INFINITE);
    return TRUE;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception) {
    if (const CrashRestore restore = crashRestore.exchange(nullptr); restore != nullptr) restore();
    return crashFilterFound != nullptr ? crashFilterFound(exception) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

namespace windows {

HANDLE EndEvent() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

}  // namespace windows

void TakeProgramSignals(CrashRestore restoreAfterCrash) {
    windows::EndEvent();
    SetConsoleCtrlHandler(OnControl, TRUE);
    crashRestore.store(restoreAfterCrash);
    crashFilterFound = SetUnhandledExceptionFilter(OnCrash);
}

void PutBackProgramSignals() {
    // The control handler stays: an event that comes from now on has nothing left to end,
    // and the process exits with the status the program has decided.
    crashRestore.store(nullptr);
    SetUnhandledExceptionFilter(crashFilterFound);
}

int EndSignal() {
    return endSignal.load();
}

int TakeEndSignal() {
    return endSignal.load();
}

void HoldEndSignals() {
    endSignalsHeld.store(true);
}

int EndSignalAtTheEnd() {
    return endSignalsHeld.load() ? 0 : endSignal.load();
}

}  // namespace host
