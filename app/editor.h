#pragma once
// The editor's flow: one state machine over the screens, run as a loop over the current
// screen. A screen returns the screen to enter next; none calls another, so the stack
// stays flat however long a session runs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "save/save_file.h"

namespace app {

enum class Screen { MainMenu, ValueEditor, LevelMenu, LevelEditor, ExitPrompt };

// The variables the screens share, alive for the whole run.
struct ScreenState {
    console::KeyString keyString;  // the last key read by WaitForKey
    // The names are the fixed texts of app/menus.h, so they are views of them.
    std::array<std::string_view, 8> rosterNames;  // by roster index
    std::array<std::string_view, 4> partyNames;   // the names shown for the four party slots
    bool changed = false;                // the last key changed a value or chose a character
    std::int16_t selectedCharacter = 0;  // 1..8, chosen in the level menu; kept until the next
    std::size_t valueEditor = 0;         // which value editor the main menu opened, 0..7
};

// Everything the program holds, one instance per run.
struct Program {
    console::Console console;
    save::SaveFile file;
    save::SaveRecord record;
    ScreenState screens;
};

// Enters the screen mode, opens and loads the save file and runs the screens until the
// exit prompt is answered. Left by an exception on a run-time error or the end of input.
void RunEditor(Program& program);

}  // namespace app
