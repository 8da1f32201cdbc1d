#include <csignal>

#include "lifetime/frame.h"
#include "lifetime/options.h"

int main(int argc, char* argv[]) {
    // Before anything is written: output to a closed pipe is a failed write, which
    // --help and --version report with status 1, never the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    // First of all: --help, --version and a mistake end here, with nothing else done.
    const lifetime::CommandLine commandLine =
        lifetime::ParseCommandLine({argv, static_cast<std::size_t>(argc)});
    if (commandLine.exitStatus) return *commandLine.exitStatus;
    // --get, --set, --export, --import: no console and no display.
    if (commandLine.options.command != lifetime::ValueCommand::None)
        return lifetime::RunValueCommand(commandLine.options);
    // One instance of each for the whole run; static, as the Console's input buffer is large.
    static app::Program program;
    static terminal::TerminalDisplay terminalDisplay;
    return lifetime::RunProgram(program, terminalDisplay, commandLine.options);
}
