/*
 * Runs the Windows programs under wine for the tests, through shell commands that share one wine
 * prefix. A run is either waited for with its streams redirected, started in the background and
 * polled for its status, or steered through a driver program that holds the console. The driver
 * takes one command line at a time through a pipe and answers with text closed by a line "end";
 * typing, reading the screen and waiting for an exit all go through that exchange. WhyNoWine has
 * to be asked first, since the rest takes the build folder, the prefix and wine for granted.
 * Programs must end before the WineServer object is destroyed, because its destructor waits for
 * them.
 */
#include "tests/windows/wine_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {
namespace {

// An unset variable and an empty one come out the same, so callers test only for empty.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

std::string Build() {
    return Environment("SAVEEDITOR_WINDOWS_BUILD");
}

// The environment of every wine run: the prefix, and no debugging chatter.
std::string WineEnvironment() {
    // The trailing space lets a command follow directly. The shell applies these assignments to
    // that one command, so each wine call needs them anew.
    return "WINEPREFIX='" + Environment("SAVEEDITOR_WINEPREFIX") + "' WINEDEBUG=-all ";
}

// Gives -1 if the shell could not be started or did not exit normally, which no real exit status
// can equal.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string WhyNoWine() {
    if (Build().empty() || Environment("SAVEEDITOR_WINEPREFIX").empty())
        return "SAVEEDITOR_WINDOWS_BUILD and SAVEEDITOR_WINEPREFIX are not set (make windows-test)";
    if (access((Build() + "/saveeditor.exe").c_str(), R_OK) != 0 ||
        access((Build() + "/console_driver.exe").c_str(), R_OK) != 0)
        return "no saveeditor.exe and console_driver.exe in " + Build() + " (make windows)";
    if (Shell("command -v wine >/dev/null && command -v wineserver >/dev/null") != 0)
        return "wine is not installed (wine, wine64)";
    return "";
}

// Wine maps drive Z: to the root of the file system, so the path must be absolute:
// /tmp/a/quorv2.sav becomes Z:\tmp\a\quorv2.sav.
std::string WinePath(const std::string& path) {
    std::string wine = "Z:" + path;
    for (char& character : wine)
        if (character == '/') character = '\\';
    return wine;
}

WineServer::WineServer() {
    // Persistent for a second after its last program, so that a run's end does not wait
    // for the usual three.
    Shell(WineEnvironment() + "wineserver -p1");
}

WineServer::~WineServer() {
    // With -w, wineserver returns once the prefix's server has ended, so a program still running
    // would hold this up.
    Shell(WineEnvironment() + "wineserver -w");
}

int RunRedirected(const std::string& folder, const std::string& arguments, const std::string& input,
                  const std::string& output, const std::string& errors) {
    // `arguments` go in unquoted so that one string can carry several. A caller passing a Windows
    // path has to quote it, or the shell would eat its backslashes.
    return Shell("cd '" + folder + "' && " + WineEnvironment() + "wine '" + Build() +
                 "/saveeditor.exe' " + arguments + " <'" + input + "' >'" + output + "'" +
                 (errors.empty() ? "" : " 2>'" + errors + "'"));
}

WineProgram::WineProgram(const std::string& folder, const std::string& arguments,
                         const std::string& environment) {
    // `exec` puts wine in the shell's place, so `pid_` is wine itself and the kill and the exit
    // status concern it, not a shell around it.
    const std::string command = "cd '" + folder + "' && " + environment + " " + WineEnvironment() +
                                "exec wine '" + Build() + "/saveeditor.exe' " + arguments +
                                " </dev/null >/dev/null";
    std::vector<char*> argv{const_cast<char*>("sh"), const_cast<char*>("-c"),
                            const_cast<char*>(command.c_str()), nullptr};
    // posix_spawn returns an error number instead of setting errno. With `pid_` at -1, Wait
    // returns at once and the destructor has nothing to end.
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
}

WineProgram::~WineProgram() {
    // A limit of zero is a single look, which also reaps a program that has already ended. One
    // still running is killed and then waited for, so that no zombie stays behind.
    if (pid_ > 0 && Wait(std::chrono::milliseconds(0)) == -1) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

// -1 means still running at the limit, never started, or already reported: the status can be
// fetched once. A program killed by a signal gives 128 plus its number, so SIGKILL gives 137.
int WineProgram::Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Once reaped, the id may be given to another process, so it is forgotten before
            // anything can signal it.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ConsoleDriver::ConsoleDriver() {
    std::array<int, 2> toDriver{};
    std::array<int, 2> fromDriver{};
    // Close-on-exec keeps the test's own pipe ends out of the programs it starts. The copies made
    // by dup2 below do not carry the flag, so the driver keeps its input and output.
    if (pipe2(toDriver.data(), O_CLOEXEC) != 0 || pipe2(fromDriver.data(), O_CLOEXEC) != 0)
        throw std::runtime_error("no pipes for the driver");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toDriver[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromDriver[1], 1);
    const std::string command =
        WineEnvironment() + "exec wine '" + Build() + "/console_driver.exe'";
    std::vector<char*> argv{const_cast<char*>("sh"), const_cast<char*>("-c"),
                            const_cast<char*>(command.c_str()), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start the driver");
    posix_spawn_file_actions_destroy(&actions);
    // The driver has its own copies. If the write end stayed open here, reading the answers would
    // never report that the driver had ended.
    close(toDriver[0]);
    close(fromDriver[1]);
    commands_ = toDriver[1];
    answers_ = fromDriver[0];
}

ConsoleDriver::~ConsoleDriver() {
    if (pid_ > 0) {
        // The driver is asked to quit before its pipes close, and the wait after that has no
        // limit.
        Command("quit");
        close(commands_);
        close(answers_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

// An empty string stands for a failed write, a timeout or a driver that has gone, and also for an
// answer without text.
std::string ConsoleDriver::Command(std::string_view line) {
    const std::string text = std::string(line) + "\n";
    if (write(commands_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
    // The answer ends with the line "end"; the driver answers each command within seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        // The mark counts only at the start of a line. With "held\nend\n" it is found at 5: the
        // answer is the first 4 characters, "held", and 9 are erased. Anything after them stays in
        // `pending_`.
        if (const std::size_t end = pending_.find("end\n");
            end != std::string::npos && (end == 0 || pending_[end - 1] == '\n')) {
            // Without the line end of its last line, which Answer adds.
            std::string answer = pending_.substr(0, end == 0 ? 0 : end - 1);
            pending_.erase(0, end + 4);
            return answer;
        }
        if (std::chrono::steady_clock::now() > deadline) return "";
        pollfd ready{answers_, POLLIN, 0};
        // Poll wakes at least once a second, so the deadline is checked even when the driver stays
        // silent.
        if (poll(&ready, 1, 1000) <= 0) continue;
        std::array<char, 8192> chunk{};
        const ssize_t got = read(answers_, chunk.data(), chunk.size());
        if (got <= 0) return "";
        pending_.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

bool ConsoleDriver::Start(const std::string& folder, const std::string& arguments,
                          const std::string& output) {
    const std::string start = output.empty() ? "start " : "start-to " + WinePath(output) + " ";
    return Command(start + WinePath(folder) + " " + arguments) == "started";
}

// Hex lets any byte, a space or a line end included, travel inside a one-line command: "1>" is
// sent as "type 313e".
void ConsoleDriver::Type(std::string_view keys) {
    std::string hex;
    for (char key : keys) {
        hex += "0123456789abcdef"[(static_cast<unsigned char>(key) >> 4) & 0xF];
        hex += "0123456789abcdef"[key & 0xF];
    }
    Command("type " + hex);
}

// Returns the last screen read, matching or not, so that a failing test can print what was there.
std::string ConsoleDriver::WaitForScreen(const std::string& expected,
                                         std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string screen = Screen();
    while (screen != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        screen = Screen();
    }
    return screen;
}

std::string ConsoleDriver::WaitForText(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string screen = Screen();
    while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        screen = Screen();
    }
    return screen;
}

// The driver does the waiting, inside one Command, so `limit` has to stay below the 30 seconds
// after which Command gives up. The answer "exit 75" gives 75, and any other form gives -1.
int ConsoleDriver::WaitExit(std::chrono::milliseconds limit) {
    const std::string answer = Command("exit " + std::to_string(limit.count()));
    if (answer.rfind("exit ", 0) != 0) return -1;
    return std::stoi(answer.substr(5));
}

}  // namespace testsupport
