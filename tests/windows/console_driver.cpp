// console_driver.exe: runs saveeditor.exe in a console of its own under Windows (or wine)
// and drives it from outside, as a user at that console would, for the Windows tests
// (windows_console_test.cpp). It reads one command a line from standard input and answers
// each on standard output, ending the answer with a line "end":
//
//   start DIR ARG...   starts the editor in the folder DIR with these arguments, in a new
//                      console with no window, and attaches to that console
//   start-to FILE DIR ARG...   the same, with the editor's standard output redirected to
//                      FILE (a Windows path) by cmd
//   type HEX           each byte (two hex digits) as a key press and release, as the
//                      console's keyboard gives it: the character, its virtual key and
//                      Shift where the key needs it
//   key VK STATE CHAR SCAN   one key press and release with these fields (numbers)
//   screen             the 30 rows of 80 characters, then their 30 rows of colours: a hex
//                      digit each, '.' for a blank (its colour does not show)
//   info               the console's settings: buffer size, window, cursor, input mode,
//                      output code page
//   exit MS            waits up to MS milliseconds for the editor: "exit N" or "running"
//   hold FILE          opens FILE (a Windows path) for reading and writing with no share
//                      mode, as a program that keeps others out of it, until the driver
//                      ends
//   quit               ends the driver (and the editor, if it still runs)
//
// The cells are read with ReadConsoleOutputCharacterW and ReadConsoleOutputAttribute.

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr SHORT kColumns = 80;
constexpr SHORT kRows = 30;

HANDLE commandsIn = INVALID_HANDLE_VALUE;
HANDLE answersOut = INVALID_HANDLE_VALUE;
PROCESS_INFORMATION editor{};

void Answer(const std::string& text) {
    DWORD written = 0;
    const std::string line = text + "\n";
    WriteFile(answersOut, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

bool ReadCommand(std::string& line) {
    line.clear();
    char character = 0;
    DWORD got = 0;
    while (ReadFile(commandsIn, &character, 1, &got, nullptr) != 0 && got == 1) {
        if (character == '\n') return true;
        line += character;
    }
    return !line.empty();
}

HANDLE Console(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// Starts the editor with the rest of the line as its folder and arguments; with `output`,
// its standard output redirected to that file by the console's shell (cmd), which passes
// the editor's exit status on.
void Start(std::istringstream& words, const std::string& output) {
    std::string folder;
    words >> folder;
    std::array<wchar_t, MAX_PATH> self{};
    GetModuleFileNameW(nullptr, self.data(), MAX_PATH);
    std::wstring program = self.data();
    program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"saveeditor.exe";
    std::wstring command = L"\"" + program + L"\"";
    std::string argument;
    while (words >> argument)
        command += L" \"" + Wide(argument) + L"\"";
    const bool shell = !output.empty();
    if (shell) command = L"cmd.exe /c \"" + command + L" >\"" + Wide(output) + L"\"\"";
    FreeConsole();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (CreateProcessW(shell ? nullptr : program.c_str(), command.data(), nullptr, nullptr, FALSE,
                       CREATE_NO_WINDOW, nullptr, Wide(folder).c_str(), &startup, &editor) == 0) {
        Answer("cannot start " + std::to_string(GetLastError()));
        return;
    }
    // The console exists once the editor's start has made it.
    for (int tries = 0; tries < 500; ++tries) {
        if (AttachConsole(editor.dwProcessId) != 0) {
            Answer("started");
            return;
        }
        if (WaitForSingleObject(editor.hProcess, 10) == WAIT_OBJECT_0) break;
    }
    Answer("cannot attach " + std::to_string(GetLastError()));
}

void Press(HANDLE input, WORD virtualKey, DWORD state, wchar_t character, WORD scan) {
    std::array<INPUT_RECORD, 2> events{};
    for (std::size_t i = 0; i < events.size(); ++i) {
        KEY_EVENT_RECORD& key = events[i].Event.KeyEvent;
        events[i].EventType = KEY_EVENT;
        key.bKeyDown = i == 0 ? TRUE : FALSE;
        key.wRepeatCount = 1;
        key.wVirtualKeyCode = virtualKey;
        key.wVirtualScanCode = scan;
        key.uChar.UnicodeChar = character;
        key.dwControlKeyState = state;
    }
    DWORD written = 0;
    WriteConsoleInputW(input, events.data(), static_cast<DWORD>(events.size()), &written);
}

// The virtual key of a character on the keyboard, with Shift where it needs it.
void Type(HANDLE input, unsigned char byte) {
    WORD virtualKey = 0;
    DWORD state = 0;
    switch (byte) {
        case '\r':
            virtualKey = VK_RETURN;
            break;
        case '\x1B':
            virtualKey = VK_ESCAPE;
            break;
        case '\b':
            virtualKey = VK_BACK;
            break;
        case '\t':
            virtualKey = VK_TAB;
            break;
        default: {
            const SHORT scan = VkKeyScanW(static_cast<wchar_t>(byte));
            if (scan != -1) {
                virtualKey = static_cast<WORD>(scan & 0xFF);
                if ((scan & 0x100) != 0) state |= SHIFT_PRESSED;
                if ((scan & 0x200) != 0) state |= LEFT_CTRL_PRESSED;
            }
        }
    }
    const auto scanCode = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    Press(input, virtualKey, state, static_cast<wchar_t>(byte), scanCode);
}

void Screen(HANDLE output) {
    std::string characters;
    std::string colours;
    for (SHORT row = 0; row < kRows; ++row) {
        std::array<wchar_t, kColumns> text{};
        std::array<WORD, kColumns> attributes{};
        DWORD got = 0;
        ReadConsoleOutputCharacterW(output, text.data(), kColumns, COORD{0, row}, &got);
        ReadConsoleOutputAttribute(output, attributes.data(), kColumns, COORD{0, row}, &got);
        for (SHORT column = 0; column < kColumns; ++column) {
            const wchar_t character = text[static_cast<std::size_t>(column)];
            characters +=
                character >= 0x20 && character < 0x7F ? static_cast<char>(character) : '?';
            colours += character == L' '
                           ? '.'
                           : "0123456789ABCDEF"[attributes[static_cast<std::size_t>(column)] & 0xF];
        }
        characters += '\n';
        colours += '\n';
    }
    Answer(characters + colours);
}

void Info(HANDLE input, HANDLE output) {
    CONSOLE_SCREEN_BUFFER_INFOEX buffer{};
    buffer.cbSize = sizeof buffer;
    GetConsoleScreenBufferInfoEx(output, &buffer);
    CONSOLE_CURSOR_INFO cursor{};
    GetConsoleCursorInfo(output, &cursor);
    DWORD inputMode = 0;
    GetConsoleMode(input, &inputMode);
    std::ostringstream text;
    text << "size " << buffer.dwSize.X << "x" << buffer.dwSize.Y << " window "
         << buffer.srWindow.Left << "," << buffer.srWindow.Top << "," << buffer.srWindow.Right
         << "," << buffer.srWindow.Bottom << " cursor " << (cursor.bVisible ? 1 : 0) << " at "
         << buffer.dwCursorPosition.X << "," << buffer.dwCursorPosition.Y << " input " << std::hex
         << inputMode << std::dec << " codepage " << GetConsoleOutputCP();
    Answer(text.str());
}

void Exit(DWORD ms) {
    DWORD code = 0;
    if (WaitForSingleObject(editor.hProcess, ms) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(editor.hProcess, &code) != 0)
        Answer("exit " + std::to_string(code));
    else
        Answer("running");
}

// Carries out one command; false after "quit".
bool Carry(const std::string& command, std::istringstream& words, HANDLE input, HANDLE output) {
    if (command == "start") {
        Start(words, "");
    } else if (command == "start-to") {
        std::string file;
        words >> file;
        Start(words, file);
    } else if (command == "type") {
        std::string hex;
        words >> hex;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            Type(input, static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        Answer("typed");
    } else if (command == "key") {
        unsigned virtualKey = 0, state = 0, character = 0, scan = 0;
        words >> virtualKey >> state >> character >> scan;
        Press(input, static_cast<WORD>(virtualKey), state, static_cast<wchar_t>(character),
              static_cast<WORD>(scan));
        Answer("pressed");
    } else if (command == "screen") {
        Screen(output);
    } else if (command == "info") {
        Info(input, output);
    } else if (command == "exit") {
        int ms = 0;
        words >> ms;
        Exit(static_cast<DWORD>(ms));
    } else if (command == "hold") {
        std::string file;
        words >> file;
        const HANDLE held = CreateFileW(Wide(file).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        Answer(held != INVALID_HANDLE_VALUE ? "held"
                                            : "cannot hold " + std::to_string(GetLastError()));
    } else if (command == "quit") {
        if (editor.hProcess != nullptr) TerminateProcess(editor.hProcess, 99);
        Answer("bye");
        return false;
    } else {
        Answer("unknown command " + command);
    }
    return true;
}

}  // namespace

int main() {
    commandsIn = GetStdHandle(STD_INPUT_HANDLE);
    answersOut = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string line;
    bool more = true;
    while (more && ReadCommand(line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string command;
        words >> command;
        const HANDLE input = Console(L"CONIN$");
        const HANDLE output = Console(L"CONOUT$");
        more = Carry(command, words, input, output);
        if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
        if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
        Answer("end");
    }
    return 0;
}
