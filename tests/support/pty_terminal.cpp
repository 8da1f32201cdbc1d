/*
 * Runs a program on a pseudo-terminal and feeds what it writes to a libvterm emulator, so that a
 * test can type at it and inspect the screen. The constructor forks the child and learns of a
 * failed start through a pipe. After that, output is read only inside Pump, which waits on the
 * master, hands the bytes to the emulator and sends queued input; Send and the Wait methods loop
 * over it until their condition or deadline. Row, CharAt and the like show only what has been read
 * so far. The emulator's replies share one input queue with the test's own bytes.
 */
#include "tests/support/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "console/grid.h"
#include "tests/support/unprivileged.h"

extern char** environ;

namespace testsupport {

// Entries 16 to 231 are a 6x6x6 cube with red as the slowest digit, 232 to 255 a grey ramp from 8
// to 238. Index 110 is cube 94, whose digits 2, 3 and 4 give the levels 135, 175 and 215. The
// index must be at least 16, since the subtraction would wrap below that.
Rgb Fixed256(int index) {
    if (index >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    constexpr std::array<std::uint8_t, 6> kLevels = {0, 95, 135, 175, 215, 255};
    const auto cube = static_cast<std::size_t>(index - 16);
    return {kLevels[cube / 36], kLevels[cube / 6 % 6], kLevels[cube % 6]};
}

namespace {

using Clock = std::chrono::steady_clock;

// How long Send keeps trying to hand its bytes to a child that does not read them.
constexpr int kSendTimeoutMs = 5000;
// How long WaitExit goes on reading what an exited child left in the pty, and how long
// the pty must stay quiet to count as drained: the kernel hands the slave's last writes
// to the master a moment after they were made, so an empty read alone proves nothing.
constexpr int kDrainMs = 1000;
constexpr int kDrainQuietMs = 50;
// Bytes read per call of ReadAvailable, so that a child that never stops writing cannot
// keep the harness inside one read loop.
constexpr std::size_t kReadBudget = std::size_t{64} * 1024;
// libvterm's mark in the cell to the right of a double-width character, which has no character of
// its own.
constexpr uint32_t kWideCharContinuation = 0xFFFFFFFF;

// Why a child could not start, sent back through the close-on-exec pipe.
enum class Stage : int { ControllingTerminal, Stdin, Stdout, WorkingDirectory, User, Exec };

// Crosses the pipe as raw bytes, which works because parent and child are the same program image
// and agree on the layout.
struct StartFailure {
    Stage stage;
    int error;
};

// A deadline in the past gives 0, and the upper bound keeps the result within an int. The cast
// drops fractions, so less than a millisecond left is 0 as well; callers that must not spin raise
// it to 1.
int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

Clock::time_point After(int ms) {
    return Clock::now() + std::chrono::milliseconds(ms);
}

// Reads errno at the throw, so it has to follow the failed call directly, before any cleanup that
// could change errno.
[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// An entry without '=' is its own name, since substr with npos takes the whole text; the removals
// in extraEnv rely on that.
std::string_view EnvName(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

void RemoveEnv(std::vector<std::string>& env, std::string_view name) {
    std::erase_if(env, [name](const std::string& entry) { return EnvName(entry) == name; });
}

// The environment the child gets: ours without TERM, LINES and COLUMNS, then TERM, then
// the caller's additions and removals.
std::vector<std::string> ChildEnvironment(const PtyOptions& options) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name = EnvName(*entry);
        if (name != "TERM" && name != "LINES" && name != "COLUMNS") env.emplace_back(*entry);
    }
    if (!options.term.empty()) env.push_back("TERM=" + options.term);
    // "NAME=value" replaces every earlier entry of that name and a bare "NAME" only removes it. As
    // this runs last, a TERM given here wins over options.term.
    for (const std::string& entry : options.extraEnv) {
        RemoveEnv(env, EnvName(entry));
        if (entry.find('=') != std::string::npos) env.push_back(entry);
    }
    return env;
}

// `program` itself when it names a path; otherwise the first executable file of that name
// in the child's PATH.
std::string ResolveProgram(const std::string& program, const std::vector<std::string>& env) {
    if (program.find('/') != std::string::npos) return program;
    std::string path = "/usr/bin:/bin";
    for (const std::string& entry : env) {
        if (EnvName(entry) == "PATH") path = entry.substr(5);
    }
    std::size_t start = 0;
    // The comparison includes the size so that an empty last part is tried too: "a:" gives "a",
    // then an empty part at position 2, which stands for the current directory.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        struct stat info = {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    throw std::system_error(ENOENT, std::generic_category(), "cannot find program " + program);
}

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged until
// the exec. The closing null is what execve takes as the end of the list.
std::vector<char*> PointerArray(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

void SetCloseOnExec(int fd) {
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) ThrowErrno("fcntl(FD_CLOEXEC)");
}

// Opens `path` and moves it onto `target`; false (errno set) on failure.
bool Redirect(const char* path, int flags, int target) {
    const int fd = open(path, flags, 0644);
    if (fd < 0) return false;
    if (fd != target) {
        if (dup2(fd, target) < 0) return false;
        close(fd);
    }
    return true;
}

[[noreturn]] void FailChild(int reportFd, Stage stage) {
    // errno is captured before the write can change it. _exit then leaves out the exit handlers
    // and stdio flushes that the child inherited from the test process.
    const StartFailure failure{stage, errno};
    [[maybe_unused]] const ssize_t ignored = write(reportFd, &failure, sizeof failure);
    _exit(127);
}

// What the child does between fork and exec, all of it made before the fork; a null path
// leaves that stream or the working directory as it is.
struct ChildPlan {
    int slaveFd;
    int reportFd;  // where a failure is reported
    const char* path;
    char* const* argv;
    char* const* envp;
    const char* stdinPath;
    const char* stdoutPath;
    const char* workingDirectory;
    bool unprivileged;
};

// The child between fork and exec: only async-signal-safe calls, nothing allocated.
[[noreturn]] void RunChild(const ChildPlan& plan) {
    // FailChild does not return, so each check below can go on as if its call had worked; errno
    // must still be that of the failed call.
    const auto fail = [&plan](Stage stage) { FailChild(plan.reportFd, stage); };
    // A new session whose controlling terminal is the pty.
    if (setsid() < 0 || ioctl(plan.slaveFd, TIOCSCTTY, 0) < 0) fail(Stage::ControllingTerminal);
    // All three streams start out on the pty. The redirections below can replace 0 and 1, while
    // standard error stays on the terminal.
    for (int target = 0; target <= 2; ++target) {
        if (dup2(plan.slaveFd, target) < 0) fail(Stage::ControllingTerminal);
        // dup2 onto itself keeps close-on-exec, when the slave came out as 0, 1 or 2.
        if (fcntl(target, F_SETFD, 0) != 0) fail(Stage::ControllingTerminal);
    }
    // A slave that came out as 0, 1 or 2 is now one of the standard streams itself and must stay
    // open.
    if (plan.slaveFd > 2) close(plan.slaveFd);
    // Both redirections come before the chdir and the change of user, so relative paths start at
    // the parent's directory and the files are opened with the parent's rights.
    if (plan.stdinPath != nullptr && !Redirect(plan.stdinPath, O_RDONLY, 0)) fail(Stage::Stdin);
    if (plan.stdoutPath != nullptr && !Redirect(plan.stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 1)) {
        fail(Stage::Stdout);
    }
    if (plan.workingDirectory != nullptr && chdir(plan.workingDirectory) != 0) {
        fail(Stage::WorkingDirectory);
    }
    // Opened before the change of user and executed through the descriptor further down, so the
    // new user does not have to look up the path.
    const int program = plan.unprivileged ? OpenProgramForNobody(plan.path) : -1;
    if (plan.unprivileged && (program < 0 || !BecomeNobody())) fail(Stage::User);
    // Ignored signals and the signal mask survive exec; the program gets neither from us.
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    // The result is ignored on purpose: sigaction refuses some numbers, SIGKILL and SIGSTOP among
    // them, and those cannot be ignored anyway.
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &defaultAction, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (program >= 0) {
        fexecve(program, plan.argv, plan.envp);
    } else {
        execve(plan.path, plan.argv, plan.envp);
    }
    // Reached only when the exec failed, as a successful one does not return; errno is the exec's.
    FailChild(plan.reportFd, Stage::Exec);
}

// The pipe a child reports its start failure on, both ends close-on-exec; the write end
// above 2, so that it survives the child's dup2 onto 0..2.
void OpenReportPipe(std::array<int, 2>& fds) {
    if (pipe2(fds.data(), O_CLOEXEC) != 0) ThrowErrno("pipe2");
    // The read end may keep a low number, because the child closes it before it sets up its
    // streams. If the move fails, the constructor's catch block closes both ends.
    if (fds[1] <= 2) {
        const int moved = fcntl(fds[1], F_DUPFD_CLOEXEC, 3);
        if (moved < 0) ThrowErrno("fcntl(F_DUPFD_CLOEXEC)");
        close(fds[1]);
        fds[1] = moved;
    }
}

// What the child reported before its exec, read until the pipe closes (as it does on a
// successful exec); nothing when it reported nothing.
std::optional<StartFailure> ReadStartFailure(int fd) {
    StartFailure failure{};
    ssize_t got = 0;
    do {
        got = read(fd, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    // End of file without data means that the exec closed the write end, so the program has
    // started.
    if (got == static_cast<ssize_t>(sizeof failure)) return failure;
    return std::nullopt;
}

std::string StageText(Stage stage, const std::string& program, const PtyOptions& options) {
    switch (stage) {
        case Stage::ControllingTerminal:
            return "cannot make the pty the controlling terminal";
        case Stage::Stdin:
            return "cannot open " + options.stdinPath + " for standard input";
        case Stage::Stdout:
            return "cannot open " + options.stdoutPath + " for standard output";
        case Stage::WorkingDirectory:
            return "cannot change to " + options.workingDirectory;
        case Stage::User:
            return "cannot become the user nobody";
        case Stage::Exec:
            break;
    }
    return "cannot execute " + program;
}

// ANSI order (1 red, 3 yellow, 4 blue, 6 cyan) to PC order (1 blue, 3 cyan, 4 red, 6 brown)
// within each group of 8; the same table maps back.
int AnsiToPc(int ansi) {
    // The table swaps bits 0 and 2 of the colour, and the caller's bit 3, the bright half, is
    // kept: 9 has the low bits 1, which become 4, so the result is 8 | 4 = 12.
    constexpr std::array<int, 8> kSwap = {0, 4, 2, 6, 1, 5, 3, 7};
    return (ansi & 8) | kSwap[static_cast<std::size_t>(ansi & 7)];
}

// The squared distance is enough, as the results are only compared with one another.
int Distance(Rgb a, const console::Rgb& b) {
    const int red = a.red - b.red;
    const int green = a.green - b.green;
    const int blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

// The StandardPalette colour whose nearest fixed entry `index` is, or kOtherColour.
int PcColourOfFixed(int index) {
    // For each PC colour this searches entries 16 to 255 for the closest one. The strict
    // comparison lets the lowest entry win a tie, and when two PC colours share an entry the lower
    // PC number is returned.
    for (std::size_t pc = 0; pc < console::kStandardPalette.size(); ++pc) {
        const console::Rgb& standard = console::kStandardPalette[pc];
        int nearest = 16;
        for (int other = 17; other < 256; ++other)
            if (Distance(Fixed256(other), standard) < Distance(Fixed256(nearest), standard))
                nearest = other;
        if (nearest == index) return static_cast<int>(pc);
    }
    return kOtherColour;
}

int PcColour(const VTermColor& colour) {
    // -1 means that the child left the terminal's default colour in place, which is different from
    // choosing black.
    if ((colour.type & VTERM_COLOR_DEFAULT_MASK) != 0) return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        // The first sixteen indexes are the palette itself in ANSI order and only need reordering;
        // higher ones are matched through the fixed 256-colour table.
        return colour.indexed.idx < 16 ? AnsiToPc(colour.indexed.idx)
                                       : PcColourOfFixed(colour.indexed.idx);
    }
    const Rgb rgb{colour.rgb.red, colour.rgb.green, colour.rgb.blue};
    // A direct RGB colour must match exactly. The emulator's own palette is tried first and is in
    // ANSI order, so its position is converted; the standard palette below is in PC order already.
    const auto* found = std::ranges::find(kAnsiPalette, rgb);
    if (found != kAnsiPalette.end())
        return AnsiToPc(static_cast<int>(found - kAnsiPalette.begin()));
    for (std::size_t pc = 0; pc < console::kStandardPalette.size(); ++pc) {
        const console::Rgb& standard = console::kStandardPalette[pc];
        if (rgb == Rgb{standard.red, standard.green, standard.blue}) return static_cast<int>(pc);
    }
    return kOtherColour;
}

// Each further byte carries six bits under the prefix 10, and the first byte's prefix tells the
// length. U+2500 takes the three-byte branch and gives E2 94 80.
void AppendUtf8(std::string& out, uint32_t c) {
    auto byte = [&out](uint32_t value) { out.push_back(static_cast<char>(value)); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

}  // namespace

// libvterm takes plain function pointers, so these are static and get their terminal back through
// `user`, the pointer registered in StartEmulator. That pointer is why the object must stay at one
// address. They run while the emulator processes input, so an answer can be queued in the middle
// of ReadAvailable.
struct PtyTerminal::Callbacks {
    // Replies to the child's queries: they go out with the next write to the master.
    static void Output(const char* bytes, std::size_t length, void* user) {
        static_cast<PtyTerminal*>(user)->queuedInput_.append(bytes, length);
    }

    static int TermProp(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<PtyTerminal*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
        if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = value->boolean != 0;
        return 1;  // accepted
    }

    // The questions about the colours, answered from the options' palette and background
    // in xterm's form, ended by ST as the questions are.
    static int Osc(const char* command, std::size_t length, void* user) {
        auto* self = static_cast<PtyTerminal*>(user);
        // Returning 0 tells libvterm that the sequence was not handled.
        if (self->colourAnswers_ == ColourAnswers::None) return 0;
        const std::string_view text(command, length);
        auto name = [](Rgb rgb) {
            std::array<char, 32> out{};
            // Each 8-bit channel is written twice to make the 16-bit form, which maps full
            // intensity onto full intensity: 205 is cd and becomes cdcd.
            std::snprintf(out.data(), out.size(), "rgb:%02x%02x/%02x%02x/%02x%02x", rgb.red,
                          rgb.red, rgb.green, rgb.green, rgb.blue, rgb.blue);
            return std::string(out.data());
        };
        std::string answer;
        if (text == "11;?") answer = "\x1B]11;" + name(self->background_) + "\x1B\\";
        int slot = -1;
        // "4;3;?" asks for slot 3. A slot from 16 up, as in "4;200;?", leaves the answer empty and
        // counts as not handled.
        if (text.starts_with("4;") && text.ends_with(";?") &&
            std::sscanf(std::string(text).c_str(), "4;%d;?", &slot) == 1 && slot >= 0 && slot < 16)
            answer = "\x1B]4;" + std::to_string(slot) + ";" +
                     name(self->palette_[static_cast<std::size_t>(slot)]) + "\x1B\\";
        // A held answer waits until the test calls ReleaseAnswers, which lets it choose when the
        // child hears back; otherwise the answer joins the input queue at once.
        if (answer.empty()) return 0;
        (self->colourAnswers_ == ColourAnswers::Held ? self->heldAnswers_ : self->queuedInput_) +=
            answer;
        return 1;
    }
    static constexpr VTermParserCallbacks kFallbacks = [] {
        VTermParserCallbacks callbacks{};
        callbacks.osc = Osc;
        return callbacks;
    }();

    // Filled by assignment: libvterm 0.3 (Debian 13) adds members that 0.1 (Debian 12) lacks.
    static constexpr VTermScreenCallbacks kScreen = [] {
        VTermScreenCallbacks callbacks{};
        callbacks.settermprop = TermProp;
        return callbacks;
    }();
};

// Blocks until the child has either reached its exec or reported why it could not. A failed start
// therefore surfaces here as a std::system_error with the child's errno and the stage it failed
// in, not later as a puzzling exit status.
PtyTerminal::PtyTerminal(const std::string& program, const std::vector<std::string>& args,
                         const PtyOptions& options) {
    if (options.rows <= 0 || options.columns <= 0) {
        throw std::invalid_argument("PtyTerminal: the size must be positive");
    }
    // Everything the child needs is built before fork: the child must not allocate.
    std::vector<std::string> env = ChildEnvironment(options);
    // The search uses the child's PATH, including what extraEnv changed, while argv[0] below keeps
    // the name as the caller wrote it.
    const std::string path = ResolveProgram(program, env);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = PointerArray(argStrings);
    std::vector<char*> envp = PointerArray(env);
    // An empty option becomes a null path, which ChildPlan reads as "leave as it is". The pointers
    // lead into `options`, which outlives the fork.
    auto optional = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };

    colourAnswers_ = options.colourAnswers;
    palette_ = options.palette;
    background_ = options.background;
    StartEmulator(options.rows, options.columns);
    std::array<int, 2> reportPipe = {-1, -1};
    try {
        OpenPty(options.rows, options.columns);
        OpenReportPipe(reportPipe);
        pid_ = fork();
        if (pid_ < 0) ThrowErrno("fork");
        if (pid_ == 0) {
            close(masterFd_);
            close(reportPipe[0]);
            RunChild({slaveFd_, reportPipe[1], path.c_str(), argv.data(), envp.data(),
                      optional(options.stdinPath), optional(options.stdoutPath),
                      optional(options.workingDirectory), options.unprivileged});
        }
        // The parent's copy of the write end has to go before the read: while it is open, the pipe
        // never reaches end of file and a successful start would block here for good.
        close(reportPipe[1]);
        reportPipe[1] = -1;
        const std::optional<StartFailure> failure = ReadStartFailure(reportPipe[0]);
        close(reportPipe[0]);
        reportPipe[0] = -1;
        if (failure) {
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            // The child has been reaped, so its pid may be reused and must not be waited for or
            // signalled again.
            pid_ = -1;
            throw std::system_error(failure->error, std::generic_category(),
                                    StageText(failure->stage, program, options));
        }
    } catch (...) {
        // The destructor does not run when the constructor throws, so everything is released here.
        // An end that was closed already is -1 and is skipped.
        for (int fd : reportPipe) {
            if (fd >= 0) close(fd);
        }
        ReleaseResources();
        throw;
    }
}

void PtyTerminal::StartEmulator(int rows, int columns) {
    vterm_ = vterm_new(rows, columns);
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, Callbacks::Output, this);
    VTermScreen* screen = vterm_obtain_screen(vterm_);
    // Without this libvterm keeps no second buffer and refuses the child's switch to the alternate
    // screen.
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_set_callbacks(screen, &Callbacks::kScreen, this);
    vterm_screen_set_unrecognised_fallbacks(screen, &Callbacks::kFallbacks, this);
    // The reset comes after the callbacks are registered, so the initial properties it sets are
    // reported to TermProp too.
    vterm_screen_reset(screen, 1);
    VTermState* state = vterm_obtain_state(vterm_);
    // Gives the sixteen base colours known RGB values, the same table that PcColour searches.
    for (std::size_t i = 0; i < kAnsiPalette.size(); ++i) {
        VTermColor colour;
        vterm_color_rgb(&colour, kAnsiPalette[i].red, kAnsiPalette[i].green, kAnsiPalette[i].blue);
        vterm_state_set_palette_color(state, static_cast<int>(i), &colour);
    }
}

void PtyTerminal::OpenPty(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The size is set as the pty is created, so the child finds it right from its first query.
    if (openpty(&masterFd_, &slaveFd_, nullptr, nullptr, &size) != 0) ThrowErrno("openpty");
    // Taken before the child exists, so these are the untouched settings that a test can compare
    // with what the program leaves behind.
    if (tcgetattr(slaveFd_, &startTermios_) != 0) ThrowErrno("tcgetattr on the pty");
    // Neither end may leak into this child's descendants or into other children.
    SetCloseOnExec(masterFd_);
    SetCloseOnExec(slaveFd_);
    // Without blocking, ReadAvailable can read until the pty is empty and WriteQueued can stop
    // when it is full; a blocking master would hang both.
    if (fcntl(masterFd_, F_SETFL, fcntl(masterFd_, F_GETFL) | O_NONBLOCK) != 0) {
        ThrowErrno("fcntl(O_NONBLOCK)");
    }
}

PtyTerminal::~PtyTerminal() {
    // A status of 0 or more means that Reap has collected the child, and its pid may then belong
    // to another process.
    if (pid_ > 0 && exitStatus_ < 0) {
        int status;
        pid_t got;
        do {
            got = waitpid(pid_, &status, WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got == 0) {
            // Still running: the whole session's group goes, so that a shell's children do
            // not outlive the test.
            kill(-pid_, SIGKILL);
            // The child is named by itself as well, so that the wait below ends whatever became of
            // the group call. That wait keeps a killed child from staying a zombie.
            kill(pid_, SIGKILL);
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ReleaseResources();
}

// Serves both the constructor's catch block and the destructor. Each handle is checked first,
// since CloseMaster may have run or the start may have failed halfway.
void PtyTerminal::ReleaseResources() noexcept {
    if (masterFd_ >= 0) close(masterFd_);
    if (slaveFd_ >= 0) close(slaveFd_);
    masterFd_ = -1;
    slaveFd_ = -1;
    if (vterm_ != nullptr) vterm_free(vterm_);
    vterm_ = nullptr;
}

std::size_t PtyTerminal::ReadAvailable() {
    std::size_t total = 0;
    std::array<char, 4096> buffer{};
    // The budget is checked before each read, so the total can pass it by less than one buffer.
    // What is left over stays in the pty for the next Pump.
    while (masterFd_ >= 0 && !masterEof_ && total < kReadBudget) {
        const ssize_t got = read(masterFd_, buffer.data(), buffer.size());
        if (got > 0) {
            const auto length = static_cast<std::size_t>(got);
            output_.append(buffer.data(), length);
            // This can run the callbacks, which may add replies to queuedInput_; Pump writes them
            // after the read.
            vterm_input_write(vterm_, buffer.data(), length);
            total += length;
        } else if (got == 0 || errno == EIO) {
            masterEof_ = true;  // no slave end left open: nothing more will come
        } else if (errno == EAGAIN) {
            break;
        } else if (errno != EINTR) {
            ThrowErrno("read from the pty");
        }
    }
    return total;
}

void PtyTerminal::WriteQueued() {
    while (masterFd_ >= 0 && !queuedInput_.empty()) {
        const ssize_t put = write(masterFd_, queuedInput_.data(), queuedInput_.size());
        if (put > 0) {
            // A write may take only part of the queue. The accepted bytes go and the rest keeps
            // its order for the next round, or for a later Pump when the pty is full.
            queuedInput_.erase(0, static_cast<std::size_t>(put));
        } else if (put < 0 && errno == EAGAIN) {
            break;
        } else if (put < 0 && errno != EINTR) {
            ThrowErrno("write to the pty");
        }
    }
}

std::size_t PtyTerminal::Pump(int waitMs) {
    if (masterFd_ < 0 || masterEof_) {
        poll(nullptr, 0, waitMs);  // nothing to read: just let the time pass
        return 0;
    }
    // POLLOUT is asked for only while something is queued. The master is writable nearly all the
    // time, so asking always would make poll return at once and turn every wait into a busy loop.
    pollfd fd{masterFd_, static_cast<short>(POLLIN | (queuedInput_.empty() ? 0 : POLLOUT)), 0};
    if (poll(&fd, 1, waitMs) < 0) {
        // An interrupted wait counts as no data; the callers check their deadlines and call again.
        if (errno == EINTR) return 0;
        ThrowErrno("poll on the pty");
    }
    std::size_t got = 0;
    if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0) got = ReadAvailable();
    WriteQueued();
    return got;
}

void PtyTerminal::ReleaseAnswers() {
    // The exchange empties the held answers, so a second call does not send them twice.
    queuedInput_ += std::exchange(heldAnswers_, {});
    WriteQueued();
}

void PtyTerminal::Send(std::string_view bytes) {
    if (masterFd_ < 0) throw std::logic_error("PtyTerminal::Send after CloseMaster");
    queuedInput_.append(bytes);
    const auto deadline = After(kSendTimeoutMs);
    WriteQueued();
    // Output is read while the input waits, because a child that is stuck writing to a full pty
    // would never get to its input. After a timeout the unsent bytes remain queued.
    while (!queuedInput_.empty()) {
        const int left = RemainingMs(deadline);
        if (left == 0) {
            throw std::runtime_error("PtyTerminal::Send: the child does not take its input");
        }
        Pump(std::min(left, 50));
    }
}

bool PtyTerminal::WaitQuiet(int quietMs, int timeoutMs) {
    const auto deadline = After(timeoutMs);
    auto lastData = Clock::now();
    for (;;) {
        // Every piece of output starts the quiet period anew. With quietMs 50 and timeoutMs 1000,
        // a child that writes every 30 ms never gets quiet, and the result is false after a
        // second.
        const auto quietUntil = lastData + std::chrono::milliseconds(quietMs);
        if (Clock::now() >= quietUntil) return true;
        if (Clock::now() >= deadline) return false;
        // At least 1 ms, since a remainder below that is rounded to 0 and the loop would spin
        // until the time had passed.
        if (Pump(std::max(1, std::min(RemainingMs(quietUntil), RemainingMs(deadline)))) > 0) {
            lastData = Clock::now();
        }
    }
}

// Rows are searched one at a time, so a text that wraps onto the next row is not found.
bool PtyTerminal::ScreenShows(int firstRow, int lastRow, std::string_view text) const {
    for (int row = firstRow; row <= lastRow; ++row) {
        if (Row(row).find(text) != std::string::npos) return true;
    }
    return false;
}

bool PtyTerminal::WaitForText(std::string_view text, int timeoutMs) {
    const auto deadline = After(timeoutMs);
    // The screen is checked before the deadline, so text that is already in the emulator succeeds
    // even with a timeout of 0.
    while (!ScreenShows(1, Rows(), text)) {
        if (Clock::now() >= deadline) return false;
        Pump(std::max(1, RemainingMs(deadline)));
    }
    return true;
}

bool PtyTerminal::WaitForText(int row, std::string_view text, int timeoutMs) {
    CheckPosition(row, 1);
    const auto deadline = After(timeoutMs);
    while (!ScreenShows(row, row, text)) {
        if (Clock::now() >= deadline) return false;
        Pump(std::max(1, RemainingMs(deadline)));
        CheckPosition(row, 1);
    }
    return true;
}

bool PtyTerminal::WaitExit(int timeoutMs) {
    const auto deadline = After(timeoutMs);
    while (!Reap()) {
        const int left = RemainingMs(deadline);
        if (left == 0) return false;
        // Short slices, because an exit does not wake the poll while the harness holds the slave
        // open. Pumping also keeps the pty from filling up, which could block the child before it
        // exits.
        Pump(std::min(left, 10));
    }
    // Whatever the child wrote before it exited is still in the pty (the harness holds the
    // slave end open, so none of it is discarded).
    WaitQuiet(kDrainQuietMs, kDrainMs);
    // The exit counts even when the pty did not get quiet within kDrainMs, as when a process left
    // behind by the child keeps writing.
    return true;
}

bool PtyTerminal::Reap() const {
    // The status can be collected only once, so later calls answer from exitStatus_.
    if (exitStatus_ >= 0) return true;
    if (pid_ <= 0) return false;
    int status;
    pid_t got;
    do {
        got = waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got < 0) ThrowErrno("waitpid");
    if (got == 0) return false;
    // A death by signal is given the way shells do it: SIGKILL, number 9, becomes 137.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

int PtyTerminal::ExitStatus() const {
    // Looks once without waiting; the result stays below 0 while the child runs.
    Reap();
    return exitStatus_;
}

int PtyTerminal::Rows() const {
    int rows, columns;
    vterm_get_size(vterm_, &rows, &columns);
    return rows;
}

int PtyTerminal::Columns() const {
    int rows, columns;
    vterm_get_size(vterm_, &rows, &columns);
    return columns;
}

void PtyTerminal::CheckPosition(int row, int column) const {
    if (row < 1 || row > Rows() || column < 1 || column > Columns()) {
        throw std::out_of_range("PtyTerminal: no cell at row " + std::to_string(row) + ", column " +
                                std::to_string(column));
    }
}

namespace {

// Rows and columns count from 1 in this class and from 0 in libvterm. Callers check the position
// first, as the lookup's own result is not examined.
VTermScreenCell CellAt(VTerm* vterm, int row, int column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(vterm_obtain_screen(vterm), VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

}  // namespace

std::string PtyTerminal::Row(int row) const {
    CheckPosition(row, 1);
    std::string text;
    for (int column = 1; column <= Columns(); ++column) {
        const VTermScreenCell cell = CellAt(vterm_, row, column);
        // A double-width character adds its text once for two cells, so an offset in the returned
        // string need not equal the column.
        if (cell.chars[0] == kWideCharContinuation) continue;
        // A cell that was never written becomes a space, which keeps later text in its place.
        if (cell.chars[0] == 0) {
            text.push_back(' ');
            continue;
        }
        // A cell holds a base character and any combining marks after it, ended by the first 0.
        for (uint32_t c : cell.chars) {
            if (c == 0) break;
            AppendUtf8(text, c);
        }
    }
    return text;
}

std::string PtyTerminal::Screen() const {
    std::string text;
    for (int row = 1; row <= Rows(); ++row)
        text += Row(row) + "\n";
    return text;
}

char32_t PtyTerminal::CharAt(int row, int column) const {
    CheckPosition(row, column);
    const uint32_t c = CellAt(vterm_, row, column).chars[0];
    // 0 marks the right half of a double-width character, and a blank cell gives a space.
    // Combining marks are left out, unlike in Row.
    if (c == kWideCharContinuation) return 0;
    return c == 0 ? U' ' : static_cast<char32_t>(c);
}

int PtyTerminal::ForegroundAt(int row, int column) const {
    CheckPosition(row, column);
    // The colour as the child set it: reverse video is a separate attribute in libvterm and does
    // not swap the two colours here.
    return PcColour(CellAt(vterm_, row, column).fg);
}

int PtyTerminal::BackgroundAt(int row, int column) const {
    CheckPosition(row, column);
    return PcColour(CellAt(vterm_, row, column).bg);
}

bool PtyTerminal::BoldAt(int row, int column) const {
    CheckPosition(row, column);
    return CellAt(vterm_, row, column).attrs.bold != 0;
}

std::pair<int, int> PtyTerminal::Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return {pos.row + 1, pos.col + 1};
}

bool PtyTerminal::CursorVisible() const {
    return cursorVisible_;
}

bool PtyTerminal::AltScreen() const {
    return altScreen_;
}

const std::string& PtyTerminal::Output() const {
    // The raw bytes since the start, escape sequences included; they grow only when a Pump reads.
    return output_;
}

std::size_t PtyTerminal::BytesRead() const {
    return output_.size();
}

void PtyTerminal::Resize(int rows, int columns) {
    if (rows <= 0 || columns <= 0) {
        throw std::invalid_argument("PtyTerminal::Resize: the size must be positive");
    }
    if (masterFd_ < 0) throw std::logic_error("PtyTerminal::Resize after CloseMaster");
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The kernel sends SIGWINCH to the terminal's foreground group when the size changes. Output
    // drawn for the old size but not read yet will land in the resized emulator.
    if (ioctl(masterFd_, TIOCSWINSZ, &size) != 0) ThrowErrno("ioctl(TIOCSWINSZ)");
    vterm_set_size(vterm_, rows, columns);
}

termios PtyTerminal::SlaveTermios() const {
    termios attributes{};
    // Asks through the harness's own slave descriptor, so it also works after the child has
    // exited.
    if (tcgetattr(slaveFd_, &attributes) != 0) ThrowErrno("tcgetattr on the pty");
    return attributes;
}

const termios& PtyTerminal::StartTermios() const {
    return startTermios_;
}

std::size_t PtyTerminal::PendingInput() const {
    // In canonical mode the count stops at the last line end; without it, every byte
    // counts. The mode is switched only for the count, which keeps the queue as it is.
    termios attributes = SlaveTermios();
    const bool canonical = (attributes.c_lflag & ICANON) != 0;
    if (canonical) {
        attributes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        if (tcsetattr(slaveFd_, TCSANOW, &attributes) != 0) ThrowErrno("tcsetattr on the pty");
    }
    int count = 0;
    const int result = ioctl(slaveFd_, FIONREAD, &count);
    // Saved because the tcsetattr below may change errno; the mode is put back before the error is
    // thrown.
    const int error = errno;
    if (canonical) {
        attributes.c_lflag |= ICANON;
        tcsetattr(slaveFd_, TCSANOW, &attributes);
    }
    if (result != 0) throw std::system_error(error, std::generic_category(), "FIONREAD");
    return static_cast<std::size_t>(count);
}

pid_t PtyTerminal::Pid() const {
    return pid_;
}

void PtyTerminal::Signal(int sig) {
    if (Reap()) return;  // the pid may already belong to another process
    // Reaches the child alone, not the other processes of its group.
    if (kill(pid_, sig) != 0) ThrowErrno("kill");
}

void PtyTerminal::CloseMaster() {
    // Closing the master hangs up the child's terminal. Afterwards Send and Resize throw and Pump
    // only lets time pass, while the screen read so far can still be examined.
    if (masterFd_ >= 0) close(masterFd_);
    masterFd_ = -1;
}

}  // namespace testsupport
