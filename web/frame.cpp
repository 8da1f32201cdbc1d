#include "web/frame.h"

#include <string_view>

#include "errors/messages.h"
#include "errors/run_time_error.h"

namespace web {

Outcome RunSession(app::Program& program, console::Display& display, const std::string& save) {
    console::Console& console = program.console;
    console::ConsoleStartup(console);
    // The display is the console: its keys, its picture.
    console.state.inputRedirected = false;
    console.state.outputRedirected = false;
    console.display = &display;
    program.file.requested = save;
    program.file.backup = true;

    Outcome outcome;
    try {
        if (app::RunEditor(program) == app::Answer::Store) {
            app::StoreEdits(program);
            outcome.stored = true;
        }
    } catch (const console::EndOfInput&) {
        // The keys have ended: nothing is written.
    } catch (const errors::RunTimeError& error) {
        outcome.error = error.code;
        outcome.reason =
            error.reason.empty() ? std::string(errors::MessageOf(error.code)) : error.reason;
        console::FlushWithCursor(console);
        console::WriteDirect(console, errors::ErrorReport(error));
    }
    try {
        save::CloseSaveFile(program.file);
    } catch (const errors::RunTimeError&) {
        // The end is under way; a close that fails here has nothing left to lose.
    }
    if (outcome.error != 0 && console.state.screenModeSet) {
        try {
            console::PromptForKey(console, errors::kHitAnyKey);
        } catch (const console::EndOfInput&) {
            // The keys ended during the wait.
        }
    }
    console::RestoreScreen(console);
    return outcome;
}

}  // namespace web
