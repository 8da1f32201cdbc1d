#include "lifetime/frame.h"

int main() {
    // One instance of each for the whole run; static, as the Console's input buffer is large.
    static app::Program program;
    static console::TerminalDisplay terminal;
    return lifetime::RunProgram(program, terminal);
}
