// The entry of the Windows edition: the Windows console is the display of the streams,
// and --window the window drawn through GDI, where it is built in.

#include <memory>

#include "build_config.h"
#include "lifetime/frame.h"
#include "lifetime/options.h"
#include "windows/console_display.h"
#if SAVEEDITOR_HAVE_WINDOW
#include "windows/window_display.h"
#endif

namespace {

console::Display* WindowsConsole(const console::Console& console) {
    // One for the whole run.
    static windows::ConsoleDisplay display;
    display.Attach(console.state.outputRedirected);
    return &display;
}

std::unique_ptr<console::Display> Window([[maybe_unused]] const lifetime::Options& options) {
#if SAVEEDITOR_HAVE_WINDOW
    return std::make_unique<windows::WindowDisplay>(
        windows::WindowOptions{options.scale, options.fullscreen});
#else
    return nullptr;
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
    // First of all: --help, --version and a mistake end here, with nothing else done.
    const lifetime::CommandLine commandLine =
        lifetime::ParseCommandLine({argv, static_cast<std::size_t>(argc)});
    if (commandLine.exitStatus) return *commandLine.exitStatus;
    // --get, --set, --export, --import: no console and no display.
    if (commandLine.options.command != lifetime::ValueCommand::None)
        return lifetime::RunValueCommand(commandLine.options);
    // One for the whole run; static, as the Console's input buffer is large.
    static app::Program program;
    return lifetime::RunProgram(program, {WindowsConsole, Window}, commandLine.options);
}
