#pragma once
// The Windows edition under wine, for the tests: where its build and wine's prefix are
// (SAVEEDITOR_WINDOWS_BUILD, SAVEEDITOR_WINEPREFIX, set by make windows-test), a wine
// server started for each test and waited for at its end (a server left over from one
// run breaks the next), the editor run with redirected streams, and the console driver
// (console_driver.cpp) spoken to through pipes.

#include <sys/types.h>
#include <chrono>
#include <string>
#include <string_view>

namespace testsupport {

// Why the Windows tests cannot run here, or "" when they can.
std::string WhyNoWine();

// Z:\ and the path with backslashes: how wine names a Linux path.
std::string WinePath(const std::string& path);

// A wine server of the test's own, for the test's whole run.
class WineServer {
  public:
    WineServer();
    ~WineServer();
    WineServer(const WineServer&) = delete;
    WineServer& operator=(const WineServer&) = delete;
};

// saveeditor.exe in `folder` with `arguments` (a command line's text), standard input
// from `input`, standard output to `output` and, unless it is "", standard error to
// `errors`; the exit status.
int RunRedirected(const std::string& folder, const std::string& arguments, const std::string& input,
                  const std::string& output, const std::string& errors = "");

// saveeditor.exe started in `folder` with `arguments` and the environment `environment`
// (assignments for the shell, DISPLAY=:N...), its streams on /dev/null, while the test
// goes on.
class WineProgram {
  public:
    WineProgram(const std::string& folder, const std::string& arguments,
                const std::string& environment);
    // Ended at once if it still runs.
    ~WineProgram();
    WineProgram(const WineProgram&) = delete;
    WineProgram& operator=(const WineProgram&) = delete;

    // The exit status, or -1 when it still runs after `limit`.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    pid_t pid_ = -1;
};

class ConsoleDriver {
  public:
    ConsoleDriver();
    ~ConsoleDriver();
    ConsoleDriver(const ConsoleDriver&) = delete;
    ConsoleDriver& operator=(const ConsoleDriver&) = delete;

    // One command and its answer, without the closing "end".
    std::string Command(std::string_view line);
    // Starts the editor in `folder` (a Linux path); false when it did not start. With
    // `output`, its standard output goes to that file (a Linux path).
    bool Start(const std::string& folder, const std::string& arguments = "",
               const std::string& output = "");
    // Each byte a key press at the console.
    void Type(std::string_view keys);
    // The screen: 30 rows of characters, then 30 of colours.
    std::string Screen() { return Command("screen"); }
    // Waits for the screen to be `expected`; the last screen seen.
    std::string WaitForScreen(const std::string& expected,
                              std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits for `text` to show anywhere on the screen; the last screen seen.
    std::string WaitForText(std::string_view text,
                            std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The editor's exit status, or -1 when it still runs after `limit`.
    int WaitExit(std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    pid_t pid_ = -1;
    int commands_ = -1;
    int answers_ = -1;
    std::string pending_;
};

}  // namespace testsupport
