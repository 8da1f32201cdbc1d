// A program that takes its terminal over through the TerminalDisplay, shows a line, reads
// (and drops) what the terminal sends, and dies of the crash signal it is sent: its handler
// gives the terminal back through RestoreAfterCrash alone, then lets the signal's default
// action end the process.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "console/grid.h"
#include "terminal/terminal_display.h"

namespace {

terminal::TerminalDisplay display;

void Crash(int signal) {
    display.RestoreAfterCrash();
    // The handler was reset on entry (SA_RESETHAND): this ends the process.
    raise(signal);
}

}  // namespace

int main() {
    display.Attach(STDIN_FILENO, STDOUT_FILENO, false);
    if (!display.Enter()) return 5;
    struct sigaction action = {};
    action.sa_handler = Crash;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(signal, &action, nullptr);

    console::Grid grid;
    console::BlankGrid(grid);
    console::ConsoleState state;
    state.foreground = 8;
    console::GridPrint(grid, state, "waiting for the crash");
    display.Present(grid);
    console::KeyQueue keys;
    try {
        for (;;) {
            pollfd wait{STDIN_FILENO, POLLIN, 0};
            if (poll(&wait, 1, -1) == 1) display.ReadKeys(keys);
            keys = console::KeyQueue{};
        }
    } catch (const console::EndOfInput&) {
        // No terminal to read (standard input on /dev/null): the crash is waited for all the
        // same.
    }
    for (;;)
        pause();
}
