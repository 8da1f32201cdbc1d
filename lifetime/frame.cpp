#include "lifetime/frame.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "errors/messages.h"
#include "errors/run_time_error.h"
#include "host/end_signals.h"
#include "host/system_calls.h"

namespace lifetime {
namespace {

constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
// The pause before the key wait after an error, so that a key held down does not skip it.
constexpr int kPauseMs = 250;

// The display a crash signal gives back, from its handler.
std::atomic<console::Display*> crashDisplay{nullptr};

void RestoreDisplayAfterCrash() noexcept {
    if (console::Display* display = crashDisplay.load(); display != nullptr)
        display->RestoreAfterCrash();
}

// The window display, made only when it is asked for. Null where the system has none.
std::unique_ptr<console::Display> MakeWindow(const Displays& displays, const Options& options) {
    if (options.window && displays.window) return displays.window(options);
    return nullptr;
}

void ProgramStartup(app::Program& program, const Displays& displays, console::Display* window,
                    host::NonBlockingOutput& streamOutput) {
    host::TakeProgramSignals(RestoreDisplayAfterCrash);
    console::Console& console = program.console;
    console::ConsoleStartup(console);
    if (window != nullptr) {
        // The window is the console: a program started from a desktop menu has neither
        // stream on a terminal, and its keys and text are the window's all the same.
        console.state.inputRedirected = false;
        console.state.outputRedirected = false;
        console.display = window;
        crashDisplay.store(window);
    } else if (console::WantsDisplay(console.state) && displays.forStreams) {
        console.display = displays.forStreams(console);
        crashDisplay.store(console.display);
    }
    // The text goes to a pipe through a descriptor that never keeps a write waiting, so
    // that an end signal ends the program also while nobody reads it.
    if (console.state.outputRedirected) console.stream.fd = streamOutput.Open(console.stream.fd);
}

// On the display, after an error: the prompt, a pause, and one key press.
void PromptForKey(console::Console& console) {
    console::WriteDirect(console, "\r\n");
    console::WriteDirect(console, kHitAnyKey);
    host::Pause(kPauseMs);
    console::DiscardTypeahead(console);
    console::WaitForKeyPress(console);
    console::WriteDirect(console, "\r\n");
}

// The end, in this order, from every way out: the files closed (nothing written), the
// prompt after an error, the display restored, the system's settings put back. `report`
// is the error report already written, or empty.
void End(app::Program& program, bool window, std::uint16_t endCode, std::string_view report) {
    try {
        save::CloseSaveFile(program.file);
    } catch (const errors::RunTimeError&) {
        // The end is under way; a close that fails here has nothing left to lose.
    }
    console::Console& console = program.console;
    const console::ConsoleState& state = console.state;
    // A window that never opened has no keyboard to wait on; a terminal always has one.
    const bool keyboard = !window || state.screenModeSet;
    const bool prompt =
        endCode != 0 && !state.inputRedirected && !state.outputRedirected && keyboard;
    if (prompt) {
        try {
            PromptForKey(console);
        } catch (const console::EndOfInput&) {
            // The keyboard went away during the wait.
        }
    }
    // Giving the display back blanks it. With no prompt to hold the report on the screen
    // (keys from redirected input), it is written again below, so that it stays readable.
    const bool reportOnScreen = !state.outputRedirected && state.screenModeSet;
    console::RestoreScreen(console);
    crashDisplay.store(nullptr);
    if (!prompt && reportOnScreen && !report.empty()) console::WriteDirect(console, report);
    host::PutBackProgramSignals();
}

// The line after a run-time error's report, on standard error once the display is given
// back: its cause in words, where the failing operation gave one, else the message.
void SayWhy(const errors::RunTimeError& error) {
    std::string line = "saveeditor: ";
    line.append(error.reason.empty() ? errors::MessageOf(error.code) : error.reason)
        .append(1, '\n');
    host::WriteAll(2, line);
}

}  // namespace

int RunProgram(app::Program& program, const Displays& displays, const Options& options) {
    // First of all, so that none of the program's own descriptors (the window's, the
    // terminal's, the save file) can become standard input or output.
    host::OpenClosedStandardStreams();
    // Outlives the whole run: the end restores it and may write the report to it.
    const std::unique_ptr<console::Display> window = MakeWindow(displays, options);
    const bool inWindow = window != nullptr;
    host::NonBlockingOutput streamOutput;
    ProgramStartup(program, displays, window.get(), streamOutput);
    program.file.requested = options.save;
    program.file.backup = options.backup;
    std::string report;
    std::optional<errors::RunTimeError> failure;
    int status = 0;
    try {
        if (app::RunEditor(program) == app::Answer::Store) {
            // From here on the end signals decide nothing: the store's outcome does.
            host::HoldEndSignals();
            app::StoreEdits(program);
        }
    } catch (const console::EndOfInput& end) {
        status = end.signal == 0 ? 0 : 128 + end.signal;
    } catch (const errors::RunTimeError& error) {
        status = error.code;
        // Everything the Console drew comes first; the report stands at its cursor.
        console::FlushWithCursor(program.console);
        report = errors::ErrorReport(error);
        console::WriteDirect(program.console, report);
        failure = error;
    } catch (...) {
        // A fault of the program's own (memory exhausted, say): nothing is stored, the
        // terminal is given back, and the fault goes on to end the process.
        End(program, inWindow, 0, {});
        throw;
    }
    End(program, inWindow, failure ? failure->code : 0, report);
    // An end signal that came with the last key or during the end, after an orderly end
    // without a store: it is the signal that ended the program.
    if (status == 0)
        if (const int signal = host::EndSignalAtTheEnd(); signal != 0) status = 128 + signal;
    if (failure) SayWhy(*failure);
    return status;
}

}  // namespace lifetime
