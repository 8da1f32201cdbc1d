// The web edition's entry: the editor's flow on the page display and the save the page was
// given, then the end in the order every edition keeps: the report of a run-time error and
// "Hit any key to return to system" in the canvas, the save closed with nothing written
// but what a store wrote, the canvas blanked, and the outcome told to the page in words.

#include <emscripten.h>

#include <string>
#include <string_view>

#include "app/editor.h"
#include "errors/messages.h"
#include "errors/run_time_error.h"
#include "host/system_calls.h"
#include "web/web_display.h"

namespace {

constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
// The pause before the key wait after an error, so that a key held down does not skip it.
constexpr int kPauseMs = 250;

// clang-format off
// The save the page was given: "" for a folder (the save is found in it as on any system),
// else the name of the file whose bytes it holds.
// Its length in bytes, written into `buffer` as far as `size` allows.
EM_JS(int, PageSaveName, (char* buffer, int size), {
    const source = Module.saveSource || {};
    const name = source.file ? source.file.name : "";
    stringToUTF8(name, buffer, size);
    return lengthBytesUTF8(name);
});
// status: 0 after an orderly end, else the error's number; `stored`: "Y" stored the save.
EM_JS(void, PageEnded, (int status, int stored, const char* reason), {
    Module.page.ended(status, stored !== 0, UTF8ToString(reason));
});
// clang-format on

void PromptForKey(console::Console& console) {
    console::WriteDirect(console, "\r\n");
    console::WriteDirect(console, kHitAnyKey);
    host::Pause(kPauseMs);
    console::DiscardTypeahead(console);
    console::WaitForKeyPress(console);
    console::WriteDirect(console, "\r\n");
}

}  // namespace

int main() {
    static app::Program program;
    static web::WebDisplay display;
    console::Console& console = program.console;
    console::ConsoleStartup(console);
    // The page is the console: its keys, its canvas.
    console.state.inputRedirected = false;
    console.state.outputRedirected = false;
    console.display = &display;
    std::string name(static_cast<std::size_t>(PageSaveName(nullptr, 0)), '\0');
    PageSaveName(name.data(), static_cast<int>(name.size()) + 1);
    program.file.requested = name;
    program.file.backup = true;

    int status = 0;
    bool stored = false;
    std::string reason;
    try {
        if (app::RunEditor(program) == app::Answer::Store) {
            app::StoreEdits(program);
            stored = true;
        }
    } catch (const console::EndOfInput&) {
        // The page's keys have ended: nothing is written.
    } catch (const errors::RunTimeError& error) {
        status = error.code;
        reason = error.reason.empty() ? std::string(errors::MessageOf(error.code)) : error.reason;
        console::FlushWithCursor(console);
        console::WriteDirect(console, errors::ErrorReport(error));
    }
    try {
        save::CloseSaveFile(program.file);
    } catch (const errors::RunTimeError&) {
        // The end is under way; a close that fails here has nothing left to lose.
    }
    if (status != 0 && console.state.screenModeSet) {
        try {
            PromptForKey(console);
        } catch (const console::EndOfInput&) {
            // The page's keys ended during the wait.
        }
    }
    console::RestoreScreen(console);
    PageEnded(status, stored ? 1 : 0, reason.c_str());
    return status;
}
