#pragma once
// The frame around the editor's flow: what is done before it, every way it ends, and the
// report of a run-time error.
//
// Exit status: 0 after every orderly end ("Y" stored, "N", the end of redirected input or
// a terminal that has gone away); the error's number (1..255) after a run-time error;
// 128 plus the signal's number after an end signal (host/signals.h), which stores nothing,
// also one that comes with the last key or during the end; the process is never ended by
// the signal itself. Once the store has begun, its outcome alone decides: 0 or its error's
// number, whatever end signal or crash signal sent by another process comes.

#include <functional>
#include <memory>

#include <span>

#include "app/editor.h"
#include "console/console.h"
#include "console/display.h"
#include "lifetime/options.h"

namespace lifetime {

// The displays of the system the program runs on, which its entry (main) supplies.
struct Displays {
    // The display of the console's own streams (the terminal; the Windows console),
    // attached to them: asked once at start-up, and only when the streams call for one
    // (console/console.h). Owned by the entry; null for none.
    std::function<console::Display*(const console::Console&)> forStreams;
    // The window, made only when --window asks for it: a run without it never loads its
    // library. Null where the system has none (the command line has refused --window).
    std::function<std::unique_ptr<console::Display>(const Options&)> window;
};

// The program's entry: start-up, the editor's flow, the end. Returns the exit status.
// The display is chosen once, at start-up:
//   --window (where it is built in)  -> the window: it is the console, whatever the
//                                       standard streams are, so neither counts as
//                                       redirected; keys, text, the error report and
//                                       the prompt after it are all the window's;
//   otherwise                        -> the display of the streams, as they call for
//                                       it (console/console.h).
int RunProgram(app::Program& program, const Displays& displays, const Options& options = {});

// A value command of the command line (options.command is not None), with no display, no
// console and no keys: the save opened and loaded as for the editor (without creating
// one, unless a store may follow), the values written to standard output or stored as
// "Y" stores them, but only the bytes of the values that change. Returns the exit status:
// 0; 1 when the output could not be written; 2, with its line on standard error, for a
// value that cannot be set or an --import that cannot be read, before anything is
// written; a run-time error's number, with the line that says why; 128 + n for an end
// signal that came before the store. Cold: the compiler then keeps its code (and some of
// the JSON library's) apart from the editor's, which spares the editor 24 kB of resident
// memory at start-up.
[[gnu::cold]] int RunValueCommand(const Options& options);

// The whole program, as every system's entry runs it with its own displays: the command
// line first (--help, --version and a mistake end there, with nothing else done), then a
// value command or the editor. Returns the exit status.
int Main(std::span<char* const> args, const Displays& displays);

}  // namespace lifetime
