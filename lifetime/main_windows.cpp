// The entry of the Windows edition: the Windows console is the display of the streams,
// and --window the window drawn through GDI, where it is built in.

#include <memory>

#include "build_config.h"
#include "lifetime/frame.h"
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
    return lifetime::Main({argv, static_cast<std::size_t>(argc)}, {WindowsConsole, Window});
}
