#include <csignal>
#include <cstdlib>
#include <memory>

#include "build_config.h"
#include "lifetime/frame.h"
#include "terminal/terminal_display.h"
#if SAVEEDITOR_HAVE_WINDOW
#include "window/window_display.h"
#endif

namespace {

console::Display* Terminal(const console::Console& console) {
    // One for the whole run.
    static terminal::TerminalDisplay terminalDisplay;
    terminalDisplay.Attach(console.input.fd, console.stream.fd, console.state.outputRedirected);
    terminalDisplay.SetEscapeDelay(terminal::EscapeDelayMs(std::getenv("ESCDELAY")));
    return &terminalDisplay;
}

std::unique_ptr<console::Display> Window([[maybe_unused]] const lifetime::Options& options) {
#if SAVEEDITOR_HAVE_WINDOW
    return std::make_unique<window::WindowDisplay>(
        window::WindowOptions{options.scale, options.fullscreen});
#else
    return nullptr;
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before anything is written: output to a closed pipe is a failed write, which
    // --help and --version report with status 1, never the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    return lifetime::Main({argv, static_cast<std::size_t>(argc)}, {Terminal, Window});
}
