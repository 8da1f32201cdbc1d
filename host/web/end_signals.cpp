// A page has no signals: it ends when the editor does, or with the tab, which takes
// everything with it and writes nothing.

#include "host/end_signals.h"

namespace host {

void TakeProgramSignals(CrashRestore /*restoreAfterCrash*/) {}

void PutBackProgramSignals() {}

int EndSignal() {
    return 0;
}

int TakeEndSignal() {
    return 0;
}

void HoldEndSignals() {}

int EndSignalAtTheEnd() {
    return 0;
}

}  // namespace host
