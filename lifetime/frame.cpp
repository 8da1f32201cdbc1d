#include "lifetime/frame.h"

#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace lifetime {
namespace {

constexpr std::string_view kModuleField = "DEDOVIV ";  // the module name in eight characters
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
// The pause before the key wait after an error, so that a key held down does not skip it.
constexpr long kPauseNs = 250'000'000;

struct Message {
    std::uint16_t code;
    std::string_view text;
};
constexpr std::array<Message, 14> kMessageCatalogue = {{
    {5, "Illegal function call"},
    {25, "Device fault"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {63, "Bad record number"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
}};

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Stable over builds and runs: FNV-1a of the source file's name, folded to 16 bits.
std::uint16_t FileCode(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    std::uint32_t hash = 2166136261u;
    for (char character : path) {
        hash ^= static_cast<unsigned char>(character);
        hash *= 16777619u;
    }
    return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

void ProgramStartup(app::Program& program, console::TerminalState& terminal,
                    StartupState& startup) {
    // Ctrl+C and Ctrl+\ stop nothing: on the terminal they are keys, and a signal sent
    // from elsewhere is ignored. Output to a closed pipe is lost and nothing else. A write
    // past the file-size limit fails and is reported, instead of killing the program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &startup.interrupt);
    sigaction(SIGQUIT, &ignore, &startup.quit);
    sigaction(SIGPIPE, &ignore, &startup.brokenPipe);
    sigaction(SIGXFSZ, &ignore, &startup.fileTooLarge);

    // A hang-up, a termination or a resize is taken only while the program sleeps for a
    // key; see console::AwaitKey.
    sigset_t wake = console::WakeSignals();
    pthread_sigmask(SIG_BLOCK, &wake, &startup.mask);
    struct sigaction note {};
    note.sa_handler = console::NoteSignal;
    note.sa_flags = SA_RESTART;
    sigemptyset(&note.sa_mask);
    sigaction(SIGHUP, &note, &startup.hangUp);
    sigaction(SIGTERM, &note, &startup.terminate);
    sigaction(SIGWINCH, &note, &startup.resize);

    console::ConsoleStartup(program.console);
    if (console::ChooseDisplay(program.console.state) == console::DisplayKind::Terminal)
        console::AttachTerminal(program.console, terminal);
}

void RestoreSystemSettings(const StartupState& startup) {
    sigaction(SIGHUP, &startup.hangUp, nullptr);
    sigaction(SIGTERM, &startup.terminate, nullptr);
    sigaction(SIGWINCH, &startup.resize, nullptr);
    sigaction(SIGINT, &startup.interrupt, nullptr);
    sigaction(SIGQUIT, &startup.quit, nullptr);
    sigaction(SIGPIPE, &startup.brokenPipe, nullptr);
    sigaction(SIGXFSZ, &startup.fileTooLarge, nullptr);
    pthread_sigmask(SIG_SETMASK, &startup.mask, nullptr);
}

// For the key wait after an error: the terminal delivers each key press at once and
// shows none of them, also when it was never taken over (a screen mode that could not be
// entered leaves it reading whole lines with echo). Puts the settings back when done.
class KeyPressInput {
  public:
    explicit KeyPressInput(int fd) : fd_(fd), saved_(tcgetattr(fd, &before_) == 0) {
        if (!saved_) return;
        termios keys = before_;
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSANOW, &keys);
    }
    ~KeyPressInput() {
        if (saved_) tcsetattr(fd_, TCSANOW, &before_);
    }
    KeyPressInput(const KeyPressInput&) = delete;
    KeyPressInput& operator=(const KeyPressInput&) = delete;

  private:
    int fd_;
    termios before_{};
    bool saved_;
};

// On the terminal, after an error: the prompt, a pause, and one key press.
void PromptForKey(console::Console& console) {
    WriteAll(console.outFd, "\r\n");
    WriteAll(console.outFd, kHitAnyKey);
    const KeyPressInput keyPresses(console.inFd);
    timespec pause{0, kPauseNs};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    console::DiscardTypeahead(console);
    console::WaitAnyKey(console);
    WriteAll(console.outFd, "\r\n");
}

// The end, in this order, from every way out: the files closed (nothing written), the
// prompt after an error, the display restored, the system's settings put back. `report`
// is the error report already written, or empty.
void End(app::Program& program, const StartupState& startup, std::uint16_t endCode,
         std::string_view report) {
    try {
        save::CloseSaveFile(program.file);
    } catch (const RunTimeError&) {
        // The end is under way; a close that fails here has nothing left to lose.
    }
    const console::ConsoleState& state = program.console.state;
    const bool prompt = endCode != 0 && !state.inputRedirected && !state.outputRedirected;
    if (prompt) {
        try {
            PromptForKey(program.console);
        } catch (const console::EndOfInput&) {
            // The terminal went away during the wait.
        }
    }
    // Giving the terminal back blanks it. With no prompt to hold the report on the screen
    // (keys from redirected input), it is written again below, so that it stays readable.
    const bool reportOnScreen = !state.outputRedirected && state.startDisplay.modeSet;
    console::RestoreScreen(program.console);
    if (!prompt && reportOnScreen && !report.empty()) WriteAll(program.console.outFd, report);
    RestoreSystemSettings(startup);
}

}  // namespace

std::string_view MessageOf(std::uint16_t code) {
    for (const Message& message : kMessageCatalogue)
        if (message.code == code) return message.text;
    return "Unprintable error";
}

std::string AddressOf(const std::source_location& where) {
    std::array<char, 10> text{};
    std::snprintf(text.data(), text.size(), "%04X:%04X", FileCode(where.file_name()),
                  static_cast<unsigned>(where.line() & 0xFFFF));
    return text.data();
}

std::string ErrorReport(const RunTimeError& error) {
    std::string report = "\r\n";
    report += MessageOf(error.code);
    report += " in ";
    report += "module ";
    report += kModuleField;
    report += " at address ";
    report += AddressOf(error.where);
    report += "\r\n";
    return report;
}

int RunProgram(app::Program& program, console::TerminalState& terminal) {
    StartupState startup;
    ProgramStartup(program, terminal, startup);
    std::uint16_t endCode = 0;
    std::string report;
    int status = 0;
    try {
        app::RunEditor(program);
    } catch (const console::EndOfInput& end) {
        status = end.signal == 0 ? 0 : 128 + end.signal;
    } catch (const RunTimeError& error) {
        endCode = error.code;
        status = error.code;
        // Everything the Console drew comes first; the report stands at its cursor.
        console::FlushWithCursor(program.console);
        report = ErrorReport(error);
        WriteAll(program.console.outFd, report);
    }
    End(program, startup, endCode, report);
    return status;
}

}  // namespace lifetime
