#pragma once
// The message catalogue and the form of the error report.

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "errors/run_time_error.h"

namespace errors {

// The catalogue's text for an error number; "Unprintable error" for one it does not have.
std::string_view MessageOf(std::uint16_t code);
// "SSSS:OOOO": the failing call's place in this build, the same on every run of it.
std::string AddressOf(const std::source_location& where);
// The prompt after the report on a display, which waits for one key.
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
// The report as written: a line end, the report line, a line end.
std::string ErrorReport(const RunTimeError& error);
// `text` quoted for a message on a terminal: its control characters (C0, DEL, C1) shown
// as \xNN, so that an argument cannot send a terminal a command.
std::string Quoted(std::string_view text);

}  // namespace errors
