// End signals that take effect at once, whatever the program is busy with: keys that never
// pause, output that nobody takes, a terminal that claims an enormous size. And endings
// that show as an exit status, never as a death by the signal: a terminal closed, an end
// signal that comes with the last key, --version into a pipe nobody reads.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/lifetime/store_shim.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/save_layout.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using testsupport::PtyOptions;
using testsupport::PtyTerminal;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

constexpr int kSignalExitMs = 1000;  // the program must end within this of the signal
constexpr int kBusyMs = 300;         // how long it is left busy before the signal
constexpr int kExitMs = 5000;        // only stops a hang

// A save with a value that loads clamped (item 4: 200 as 15), so that a store would show.
Bytes Fixture() {
    return testsupport::SaveBytes(160, {{101, 3}, {104, 200}});
}

// How a process ended: an exit with its status, or a death by a signal.
struct Ending {
    bool exited;
    int number;  // the exit status, or the signal
    bool operator==(const Ending&) const = default;
};

Ending Exited(int status) {
    return {true, status};
}

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << (ending.exited ? "exit status " : "killed by signal ") << ending.number;
}

// How `pid` has ended, waiting up to `ms`; nothing while it runs. It neither reaps the
// process (the harness does) nor reads its terminal, so that output nobody reads stays so.
std::optional<Ending> EndingWithin(pid_t pid, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return Ending{info.si_code == CLD_EXITED, info.si_status};
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void MakeFifo(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::system_error(errno, std::generic_category(), "mkfifo " + path);
}

// A FIFO that a process of the test's own keeps full of keys for as long as it lasts ('x':
// the main menu drawn again, each time).
class EndlessKeys {
  public:
    explicit EndlessKeys(const std::string& path) {
        MakeFifo(path);
        // Both ends, so that neither this open nor the program's waits for the other.
        fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
        writer_ = fork();
        if (writer_ == 0) {
            std::array<char, 4096> keys{};
            keys.fill('x');
            while (write(fd_, keys.data(), keys.size()) > 0) {
            }
            _exit(0);
        }
    }
    ~EndlessKeys() {
        if (writer_ > 0) {
            kill(writer_, SIGKILL);
            waitpid(writer_, nullptr, 0);
        }
        close(fd_);
    }
    EndlessKeys(const EndlessKeys&) = delete;
    EndlessKeys& operator=(const EndlessKeys&) = delete;

  private:
    int fd_ = -1;
    pid_t writer_ = -1;
};

// A FIFO whose reading end the test holds open and never reads.
class UnreadPipe {
  public:
    explicit UnreadPipe(const std::string& path) {
        MakeFifo(path);
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
    }
    ~UnreadPipe() { close(fd_); }
    UnreadPipe(const UnreadPipe&) = delete;
    UnreadPipe& operator=(const UnreadPipe&) = delete;

  private:
    int fd_ = -1;
};

enum class Keys { Typed, DevZero, EndlessPipe, LongFile };
enum class Text { Terminal, DevNull, UnreadPipe };

struct BusyCase {
    const char* name;
    Keys keys;
    Text text;
    // Typed: the terminal resized this many times, each a whole screen drawn again (on an
    // entry without erase in colour, every cell is written), then a key typed.
    int resizes;
    bool sizeless;  // the terminal reports no size, and LINES and COLUMNS claim 65535
};

const BusyCase kBusyCases[] = {
    {"keys from /dev/zero", Keys::DevZero, Text::DevNull, 0, false},
    {"an endless pipe of keys", Keys::EndlessPipe, Text::DevNull, 0, false},
    {"the text to a pipe nobody reads", Keys::LongFile, Text::UnreadPipe, 0, false},
    {"a terminal nobody reads", Keys::Typed, Text::Terminal, 100, false},
    {"a terminal of no size, LINES=COLUMNS=65535", Keys::Typed, Text::Terminal, 0, true},
};

TEST(EndSignals, ATerminationEndsTheProgramAtOnceHoweverBusyItIs) {
    for (const BusyCase& c : kBusyCases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const TempDir streams;
        const std::string save = dir.File("quorv2.sav");
        testsupport::WriteBytes(save, Fixture());
        PtyOptions options;
        options.workingDirectory = dir.path;
        std::optional<EndlessKeys> endless;
        std::optional<UnreadPipe> unread;
        if (c.keys == Keys::DevZero) options.stdinPath = "/dev/zero";
        if (c.keys == Keys::EndlessPipe) endless.emplace(options.stdinPath = streams.File("keys"));
        if (c.keys == Keys::LongFile) {
            options.stdinPath = streams.File("keys");
            testsupport::WriteBytes(options.stdinPath, Bytes(200000, 'x'));
        }
        if (c.text == Text::DevNull) options.stdoutPath = "/dev/null";
        if (c.text == Text::UnreadPipe) unread.emplace(options.stdoutPath = streams.File("text"));
        std::string program = SAVEEDITOR_BINARY;
        std::vector<std::string> args;
        if (c.resizes > 0) options.term = "screen";
        if (c.sizeless) {
            // The pty is made with a size; stty takes it away before the program starts.
            program = "/bin/sh";
            args = {"-c", "stty rows 0 cols 0 && exec \"$0\"", SAVEEDITOR_BINARY};
            // No erase in colour: every cell of the terminal would be written in black.
            options.term = "screen";
            options.extraEnv = {"LINES=65535", "COLUMNS=65535"};
        }
        PtyTerminal pty(program, args, options);
        if (c.resizes > 0) {
            ASSERT_TRUE(pty.WaitForText(18, "select a option (1-A)")) << pty.Screen();
            for (int i = 0; i < c.resizes; ++i) {
                pty.Resize(30 + i % 2, 80 + i % 2);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            pty.Send("x");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyMs));
        ASSERT_EQ(EndingWithin(pty.Pid(), 0), std::nullopt) << "ended before the signal";
        // The key left unread: the program is held up by its output.
        if (c.resizes > 0) {
            ASSERT_GT(pty.PendingInput(), 0U);
        }

        pty.Signal(SIGTERM);
        EXPECT_EQ(EndingWithin(pty.Pid(), kSignalExitMs), Exited(128 + SIGTERM));
        ASSERT_TRUE(pty.WaitExit());
        EXPECT_EQ(testsupport::ReadBytes(save), Fixture());
        if (c.text == Text::Terminal) {
            EXPECT_EQ(pty.SlaveTermios().c_lflag, pty.StartTermios().c_lflag);
        }
    }
}

struct EndingCase {
    const char* name;
    bool keysFromFile;  // "An" from a file, with the text to a file; else typed
    int signal;         // sent just before the program reads its keys (store_shim.cpp)
    bool closeTerminal;
    Ending ending;
};

const EndingCase kEndingCases[] = {
    {"the terminal closed in the main menu", false, 0, true, Exited(128 + SIGHUP)},
    {"a termination with the last key, keys from a file", true, SIGTERM, false,
     Exited(128 + SIGTERM)},
    {"a hang-up with the last key, keys typed", false, SIGHUP, false, Exited(128 + SIGHUP)},
};

TEST(EndSignals, AnEndByASignalShowsAsAnExitStatusNeverAsTheSignal) {
    for (const EndingCase& c : kEndingCases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const TempDir streams;
        const std::string save = dir.File("quorv2.sav");
        testsupport::WriteBytes(save, Fixture());
        PtyOptions options;
        options.workingDirectory = dir.path;
        if (c.signal != 0)
            options.extraEnv =
                testsupport::StoreShimEnv({"STORE_SHIM_SIGNAL=" + std::to_string(c.signal),
                                           "STORE_SHIM_SIGNAL_AT_KEY_READ=1"});
        if (c.keysFromFile) {
            options.stdinPath = streams.File("keys");
            options.stdoutPath = streams.File("text");
            testsupport::WriteBytes(options.stdinPath, {'A', 'n'});
        }
        PtyTerminal pty(SAVEEDITOR_BINARY, {}, options);
        if (!c.keysFromFile) {
            ASSERT_TRUE(pty.WaitForText(18, "select a option (1-A)")) << pty.Screen();
            ASSERT_TRUE(pty.WaitQuiet());
        }
        if (c.closeTerminal) pty.CloseMaster();
        if (!c.keysFromFile && !c.closeTerminal) pty.Send("An");

        EXPECT_EQ(EndingWithin(pty.Pid(), kSignalExitMs), c.ending);
        ASSERT_TRUE(pty.WaitExit());
        EXPECT_EQ(testsupport::ReadBytes(save), Fixture());
    }
}

// `saveeditor --version | true`: the version cannot be written, which is reported.
TEST(EndSignals, VersionIntoAPipeNobodyReadsEndsWithStatusOne) {
    std::array<int, 2> text{};
    std::array<int, 2> errors{};
    ASSERT_EQ(pipe2(text.data(), O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(errors.data(), O_CLOEXEC), 0);
    close(text[0]);  // nobody reads

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, text[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    // SIGPIPE as a shell leaves it: its default action, which ends the process.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::string binary = SAVEEDITOR_BINARY;
    std::string version = "--version";
    std::array<char*, 3> argv = {binary.data(), version.data(), nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(text[1]);
    close(errors[1]);
    ASSERT_EQ(spawned, 0);

    const std::optional<Ending> ending = EndingWithin(pid, kExitMs);
    std::string said;
    std::array<char, 256> buffer{};
    ssize_t got = 0;
    while ((got = read(errors[0], buffer.data(), buffer.size())) > 0)
        said.append(buffer.data(), static_cast<std::size_t>(got));
    close(errors[0]);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(ending, Exited(1));
    EXPECT_EQ(said, "saveeditor: cannot write to standard output: Broken pipe\n");
}

}  // namespace
