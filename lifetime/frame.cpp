#include "lifetime/frame.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "errors/messages.h"
#include "errors/run_time_error.h"
#include "host/end_signals.h"
#include "host/system_calls.h"
#include "values/values.h"

namespace lifetime {
namespace {

// The display a crash signal gives back, from its handler.
std::atomic<console::Display*> crashDisplay{nullptr};

void RestoreDisplayAfterCrash() noexcept {
    if (console::Display* display = crashDisplay.load(); display != nullptr)
        display->RestoreAfterCrash();
}

// The window display, made only when it is asked for. Null where the system has none.
std::unique_ptr<console::Display> MakeWindow(const Displays& displays, const Options& options) {
    if (options.window && displays.window) return displays.window(options);
    return nullptr;
}

void ProgramStartup(app::Program& program, const Displays& displays, console::Display* window,
                    host::NonBlockingOutput& streamOutput) {
    host::TakeProgramSignals(RestoreDisplayAfterCrash);
    console::Console& console = program.console;
    console::ConsoleStartup(console);
    if (window != nullptr) {
        // The window is the console: a program started from a desktop menu has neither
        // stream on a terminal, and its keys and text are the window's all the same.
        console.state.inputRedirected = false;
        console.state.outputRedirected = false;
        console.display = window;
        crashDisplay.store(window);
    } else if (console::WantsDisplay(console.state) && displays.forStreams) {
        console.display = displays.forStreams(console);
        crashDisplay.store(console.display);
    }
    // The text goes to a pipe through a descriptor that never keeps a write waiting, so
    // that an end signal ends the program also while nobody reads it.
    if (console.state.outputRedirected) console.stream.fd = streamOutput.Open(console.stream.fd);
}

// The end, in this order, from every way out: the files closed (nothing written), the
// prompt after an error, the display restored, the system's settings put back. `report`
// is the error report already written, or empty.
void End(app::Program& program, bool window, std::uint16_t endCode, std::string_view report) {
    try {
        save::CloseSaveFile(program.file);
    } catch (const errors::RunTimeError&) {
        // The end is under way; a close that fails here has nothing left to lose.
    }
    console::Console& console = program.console;
    const console::ConsoleState& state = console.state;
    // A window that never opened has no keyboard to wait on; a terminal always has one.
    const bool keyboard = !window || state.screenModeSet;
    const bool prompt =
        endCode != 0 && !state.inputRedirected && !state.outputRedirected && keyboard;
    if (prompt) {
        try {
            console::PromptForKey(console, errors::kHitAnyKey);
        } catch (const console::EndOfInput&) {
            // The keyboard went away during the wait.
        }
    }
    // Giving the display back blanks it. With no prompt to hold the report on the screen
    // (keys from redirected input), it is written again below, so that it stays readable.
    const bool reportOnScreen = !state.outputRedirected && state.screenModeSet;
    console::RestoreScreen(console);
    crashDisplay.store(nullptr);
    if (!prompt && reportOnScreen && !report.empty()) console::WriteDirect(console, report);
    host::PutBackProgramSignals();
}

// The line after a run-time error's report, on standard error once the display is given
// back: its cause in words, where the failing operation gave one, else the message.
void SayWhy(const errors::RunTimeError& error) {
    std::string line = "saveeditor: ";
    line.append(error.reason.empty() ? errors::MessageOf(error.code) : error.reason)
        .append(1, '\n');
    host::WriteAll(2, line);
}

// A value command's end short of a run-time error: its status, and a line for standard
// error (without "saveeditor: ") when it was refused.
struct CommandEnd {
    int status = 0;
    std::string refusal;
};

CommandEnd Refused(std::string why) {
    return {kStatusUsage, std::move(why)};
}

// The most that --import reads: sixteen values take a few hundred bytes, and an endless
// file (/dev/zero) must not take all the memory.
constexpr std::size_t kMaxImportBytes = 1 << 20;

// The JSON of --import, read whole from `path` ("-": standard input) before the save is
// opened. An end signal while it waits for more ends the command; so the file is opened
// without waiting, which a FIFO with no writer yet would do (it then reads as empty).
CommandEnd ReadImport(const std::string& path, std::string& text) {
    const bool standardInput = path == "-";
    const std::string shown = standardInput ? "standard input" : errors::Quoted(path);
    const int fd = standardInput ? 0 : host::OpenToRead(path);
    if (fd < 0) return Refused("--import: cannot open " + shown + ": " + std::strerror(errno));
    CommandEnd end;
    std::array<char, 4096> chunk{};
    for (;;) {
        if (host::SleepUntilReadable(fd, -1) == host::Wake::Signal) {
            end.status = 128 + host::EndSignal();
            break;
        }
        const std::ptrdiff_t got = host::Retrying([&] { return host::ReadSome(fd, chunk); });
        if (got < 0 && errno == EAGAIN) continue;
        if (got < 0) {
            end = Refused("--import: cannot read " + shown + ": " + std::strerror(errno));
            break;
        }
        if (got == 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(got));
        if (text.size() > kMaxImportBytes) {
            end = Refused("--import: " + shown + " holds more than 1 MiB, far more than an " +
                          "object of sixteen values");
            break;
        }
    }
    if (!standardInput) host::CloseDescriptor(fd);
    return end;
}

// --set and --import: the settings applied to the loaded record, then shown (--dry-run)
// or stored, only the values that change.
CommandEnd SetValues(save::SaveFile& file, const save::SaveRecord& loaded, const Options& options,
                     const std::vector<values::Setting>& settings, std::string& out) {
    std::variant<values::Applied, values::Refusal> applied = values::Apply(loaded, settings);
    if (const auto* refusal = std::get_if<values::Refusal>(&applied)) {
        // Said as a mistake in --set that the command line finds is.
        const bool setOption = options.command == ValueCommand::Set;
        return Refused(refusal->why + (setOption ? "; try 'saveeditor --help'" : ""));
    }
    const auto& changes = std::get<values::Applied>(applied);
    if (options.dryRun) {
        out = values::DryRunText(loaded, changes);
        return {};
    }
    if (changes.changed.none()) return {};
    // The last moment at which an end signal still means that nothing was written.
    if (const int signal = host::TakeEndSignal(); signal != 0) return {128 + signal, ""};
    host::HoldEndSignals();
    save::StoreSaveRecord(file, changes.record, changes.changed);
    return {};
}

// The command itself, from the open to the close; `out` is for standard output.
CommandEnd RunCommand(save::SaveFile& file, const Options& options, std::string& out) {
    std::vector<values::Setting> settings = options.settings;
    if (options.command == ValueCommand::Import) {
        std::string text;
        if (CommandEnd end = ReadImport(options.importFrom, text); end.status != 0) return end;
        const std::string from =
            options.importFrom == "-" ? "standard input" : errors::Quoted(options.importFrom);
        auto parsed = values::ParseImport(text, from);
        if (const auto* refusal = std::get_if<values::Refusal>(&parsed))
            return Refused(refusal->why);
        settings = std::get<std::vector<values::Setting>>(std::move(parsed));
    }
    save::OpenSaveFile(file);
    save::SaveRecord record;
    save::LoadSaveRecord(file, record);
    CommandEnd end;
    switch (options.command) {
        case ValueCommand::Get:
            out = values::GetText(record, options.get.none() ? save::kAllValues : options.get);
            break;
        case ValueCommand::Export:
            out = values::ExportText(record);
            break;
        case ValueCommand::Set:
        case ValueCommand::Import:
            end = SetValues(file, record, options, settings, out);
            break;
        case ValueCommand::None:
            break;
    }
    save::CloseSaveFile(file);
    return end;
}

}  // namespace

int RunValueCommand(const Options& options) {
    host::OpenClosedStandardStreams();
    host::TakeProgramSignals(nullptr);
    host::NonBlockingOutput output;
    const int out = output.Open(1);
    save::SaveFile file;
    file.requested = options.save;
    file.backup = options.backup;
    // Only a command that may store creates a missing save, as the editor does.
    file.create = !options.dryRun &&
                  (options.command == ValueCommand::Set || options.command == ValueCommand::Import);
    std::string text;
    std::optional<errors::RunTimeError> failure;
    CommandEnd end;
    try {
        end = RunCommand(file, options, text);
    } catch (const errors::RunTimeError& error) {
        failure = error;
        end.status = error.code;
    }
    try {
        save::CloseSaveFile(file);
    } catch (const errors::RunTimeError&) {
        // Only after a failure, which has decided the status already.
    }
    if (end.status == 0 && !host::WriteAll(out, text)) {
        const int error = errno;
        end.status = kStatusWriteFailed;
        end.refusal = std::string("cannot write to standard output: ") + std::strerror(error);
    }
    host::PutBackProgramSignals();
    // An end signal that came and was not acted on: before any store, or during the
    // output, which it cut short.
    if (end.status == 0 || end.status == kStatusWriteFailed) {
        if (const int signal = host::EndSignalAtTheEnd(); signal != 0) {
            end.status = 128 + signal;
            end.refusal.clear();
        }
    }
    if (failure) SayWhy(*failure);
    if (!end.refusal.empty()) host::WriteAll(2, "saveeditor: " + end.refusal + "\n");
    return end.status;
}

int RunProgram(app::Program& program, const Displays& displays, const Options& options) {
    // First of all, so that none of the program's own descriptors (the window's, the
    // terminal's, the save file) can become standard input or output.
    host::OpenClosedStandardStreams();
    // Outlives the whole run: the end restores it and may write the report to it.
    const std::unique_ptr<console::Display> window = MakeWindow(displays, options);
    const bool inWindow = window != nullptr;
    host::NonBlockingOutput streamOutput;
    ProgramStartup(program, displays, window.get(), streamOutput);
    program.file.requested = options.save;
    program.file.backup = options.backup;
    std::string report;
    std::optional<errors::RunTimeError> failure;
    int status = 0;
    try {
        if (app::RunEditor(program) == app::Answer::Store) {
            // From here on the end signals decide nothing: the store's outcome does.
            host::HoldEndSignals();
            app::StoreEdits(program);
        }
    } catch (const console::EndOfInput& end) {
        status = end.signal == 0 ? 0 : 128 + end.signal;
    } catch (const errors::RunTimeError& error) {
        status = error.code;
        // Everything the Console drew comes first; the report stands at its cursor.
        console::FlushWithCursor(program.console);
        report = errors::ErrorReport(error);
        console::WriteDirect(program.console, report);
        failure = error;
    } catch (...) {
        // A fault of the program's own (memory exhausted, say): nothing is stored, the
        // terminal is given back, and the fault goes on to end the process.
        End(program, inWindow, 0, {});
        throw;
    }
    End(program, inWindow, failure ? failure->code : 0, report);
    // An end signal that came with the last key or during the end, after an orderly end
    // without a store: it is the signal that ended the program.
    if (status == 0)
        if (const int signal = host::EndSignalAtTheEnd(); signal != 0) status = 128 + signal;
    if (failure) SayWhy(*failure);
    return status;
}

int Main(std::span<char* const> args, const Displays& displays) {
    const CommandLine commandLine = ParseCommandLine(args);
    if (commandLine.exitStatus) return *commandLine.exitStatus;
    // --get, --set, --export, --import: no console and no display.
    if (commandLine.options.command != ValueCommand::None)
        return RunValueCommand(commandLine.options);
    // One for the whole run; static, as the Console's input buffer is large.
    static app::Program program;
    return RunProgram(program, displays, commandLine.options);
}

}  // namespace lifetime
