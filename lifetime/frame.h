#pragma once
// The frame around the editor's flow: what is done before it, every way it ends, and the
// report of a run-time error.
//
// Exit status: 0 after every orderly end ("Y" stored, "N", the end of redirected input or
// a terminal that has gone away); the error's number (1..255) after a run-time error;
// 128 plus the signal's number after a hang-up or termination signal.

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/editor.h"
#include "console/terminal.h"
#include "lifetime/run_time_error.h"

namespace lifetime {

// What the start-up changes and the end puts back.
struct StartupState {
    struct sigaction interrupt {};
    struct sigaction quit {};
    struct sigaction brokenPipe {};
    struct sigaction fileTooLarge {};
    struct sigaction hangUp {};
    struct sigaction terminate {};
    struct sigaction resize {};
    sigset_t mask{};
};

// The program's entry: start-up, the editor's flow, the end. Returns the exit status.
int RunProgram(app::Program& program, console::TerminalState& terminal);

// The catalogue's text for an error number; "Unprintable error" for one it does not have.
std::string_view MessageOf(std::uint16_t code);
// "SSSS:OOOO": the failing call's place in this build, the same on every run of it.
std::string AddressOf(const std::source_location& where);
// The report as written: a line end, the report line, a line end.
std::string ErrorReport(const RunTimeError& error);

}  // namespace lifetime
