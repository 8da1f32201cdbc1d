#pragma once
// What the program asks, on any system, of the signals that end it (host/signals.h has
// the rules): whether one has come, and from when on it no longer decides the end.

namespace host {

// Run from a crash's handler before the crash ends the process.
using CrashRestore = void (*)() noexcept;

// The program's signals taken over for the run, with `restoreAfterCrash` run on a crash,
// and put back at its end, once each: on POSIX host/signals.h's TakeSignals and
// PutBackSignals; on Windows the console's control events (a closed console window is a
// hang-up) and the crash filter.
void TakeProgramSignals(CrashRestore restoreAfterCrash);
void PutBackProgramSignals();

// The end signal that has arrived first, or 0.
int EndSignal();
// The same, after taking an end signal that waits blocked, if there is one: one system
// call, for the points where the program goes on without sleeping (input that never
// pauses, output that never fills).
int TakeEndSignal();
// From now on an end signal no longer changes how the program ends: it is held until the
// process ends, and the status is what the store under way decides. So is a crash signal
// sent by another process.
void HoldEndSignals();
// At the end, once the status is otherwise decided: the end signal that came and was not
// acted on (with the last key, or during the end itself), taken if it waits; 0 when none
// came, or when the store has begun.
int EndSignalAtTheEnd();

}  // namespace host
