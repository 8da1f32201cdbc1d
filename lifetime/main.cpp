#include "lifetime/frame.h"
#include "lifetime/options.h"

int main(int argc, char* argv[]) {
    // First of all: --help, --version and a mistake end here, with nothing else done.
    const lifetime::CommandLine commandLine =
        lifetime::ParseCommandLine({argv, static_cast<std::size_t>(argc)});
    if (commandLine.exitStatus) return *commandLine.exitStatus;
    // One instance of each for the whole run; static, as the Console's input buffer is large.
    static app::Program program;
    static console::TerminalDisplay terminal;
    return lifetime::RunProgram(program, terminal, commandLine.options);
}
