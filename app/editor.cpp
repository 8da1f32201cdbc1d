#include "app/editor.h"

#include "app/menus.h"

namespace app {
namespace {

using console::EndLine;
using console::MoveCursor;
using console::PrintInteger;
using console::PrintText;
using console::SetForeground;
using console::TextEquals;
using console::UpperCase;

// The two title lines that head both menus.
void DrawScreenHeader(console::Console& console) {
    MoveCursor(console, 1, 20);
    SetForeground(console, kGreen);
    PrintText(console, "Quorv's Vigil 2 eDItOr by Ashwight");
    EndLine(console);
    MoveCursor(console, 2, 21);
    SetForeground(console, kRed);
    PrintText(console, "Created for the ZT console group");
    EndLine(console);
}

// The quit line and the prompt at the foot of both menus; leaves dark grey current.
void DrawMenuFooter(console::Console& console) {
    MoveCursor(console, 11, kRightColumn);
    PrintText(console, "A. Quit");
    EndLine(console);
    MoveCursor(console, 18, 30);
    SetForeground(console, kDarkGrey);
    PrintText(console, "select a option (1-A)");
    EndLine(console);
}

std::optional<Screen> MainMenu(Program& program) {
    ResolvePartyNames(program);
    DrawMainMenu(program);
    WaitForKey(program);
    const console::KeyString& key = program.screens.keyString;
    if (TextEquals(UpperCase(key), "A")) return Screen::ExitPrompt;
    return Screen::MainMenu;
}

std::optional<Screen> ExitPrompt(Program& program) {
    console::Console& console = program.console;
    MoveCursor(console, kExitRow, kExitColumn);
    PrintText(console, kExitQuestion);
    EndLine(console);
    for (;;) {
        WaitForKey(program);
        const std::string answer = UpperCase(program.screens.keyString);
        if (TextEquals(answer, "Y")) {
            save::StoreSaveRecord(program.file, program.record);
            save::CloseSaveFile(program.file);
            return std::nullopt;
        }
        if (TextEquals(answer, "N")) return std::nullopt;
    }
}

}  // namespace

void ResolvePartyNames(Program& program) {
    ScreenState& screens = program.screens;
    for (std::size_t j = 0; j < kRosterNames.size(); ++j) screens.rosterNames[j] = kRosterNames[j];
    for (std::size_t i = 0; i < screens.partyNames.size(); ++i)
        for (std::size_t j = 0; j < screens.rosterNames.size(); ++j)
            if (program.record.partySlot[i] == static_cast<std::int16_t>(j))
                screens.partyNames[i] = screens.rosterNames[j];
}

void DrawMainMenu(Program& program) {
    console::Console& console = program.console;
    console::ClearScreen(console);
    DrawScreenHeader(console);
    SetForeground(console, kWhite);
    for (std::size_t i = 0; i < kItemLabels.size(); ++i) {
        MoveCursor(console, kOptionRows[i], kLeftColumn);
        PrintText(console, kItemLabels[i]);
        PrintInteger(console, program.record.itemCount[i]);
        EndLine(console);
    }
    for (std::size_t i = 0; i < kPartyLabels.size(); ++i) {
        MoveCursor(console, kOptionRows[i], kRightColumn);
        PrintText(console, kPartyLabels[i]);
        PrintText(console, program.screens.partyNames[i]);
        EndLine(console);
    }
    MoveCursor(console, 11, kLeftColumn);
    PrintText(console, "9. Level Menu");
    EndLine(console);
    DrawMenuFooter(console);
}

void WaitForKey(Program& program) {
    console::KeyString& key = program.screens.keyString;
    key.clear();
    for (;;) {
        key = console::PollKey(program.console);
        if (!key.empty()) return;
        console::AwaitKey(program.console);
    }
}

std::optional<Screen> RunScreen(Program& program, Screen screen) {
    switch (screen) {
        case Screen::MainMenu: return MainMenu(program);
        case Screen::ExitPrompt: return ExitPrompt(program);
    }
    return std::nullopt;
}

void RunEditor(Program& program) {
    console::SetScreenMode(program.console, console::kScreenMode);
    save::OpenSaveFile(program.file);
    save::LoadSaveRecord(program.file, program.record);
    for (std::optional<Screen> screen = Screen::MainMenu; screen; screen = RunScreen(program, *screen)) {
    }
}

}  // namespace app
