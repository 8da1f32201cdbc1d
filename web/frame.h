#pragma once
// The web edition's frame: the editor's flow on the page display and the save the page
// was given, then the end in the order every edition keeps: the report of a run-time error
// and "Hit any key to return to system" on the display, the save closed with nothing
// written but what a store wrote, the display given back. The page then says, outside the
// canvas, how the editor ended (web/main.cpp).

#include <cstdint>
#include <string>

#include "app/editor.h"
#include "console/display.h"

namespace web {

struct Outcome {
    std::uint16_t error = 0;  // the run-time error's number, 0 after an orderly end
    bool stored = false;      // "Y" stored the save
    std::string reason;       // the error's cause in words, where the operation gave one
};

// Runs the editor on `display` (the console's, whatever the standard streams are) over
// `save`: "" for the current folder, else the save's name (host/file_access.h).
Outcome RunSession(app::Program& program, console::Display& display, const std::string& save);

}  // namespace web
