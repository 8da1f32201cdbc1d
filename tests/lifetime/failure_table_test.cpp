// The save file's failures provoked for real: the program runs with its standard streams
// redirected, and each case checks the report line, the line on standard error, the exit
// status and what the save file holds afterwards. Each case that answers "Y" runs a second
// time with the sixteen values set by --set instead of keys: the same store, the same
// outcome, and no report or text on standard output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/lifetime/store_shim.h"
#include "tests/support/folder_watch.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/save_layout.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

using testsupport::EnterPrivateMountNamespace;
using testsupport::MountGuard;
using testsupport::ReadBytes;
using testsupport::SaveBytes;
using testsupport::SixteenBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// Out-of-range items and party slots, so that a stored byte differs from the one it replaced.
constexpr SixteenBytes kFileValues = {200, 16, 3, 255, 100, 8, 2, 7, 0, 1, 2, 3, 4, 5, 6, 255};
constexpr SixteenBytes kStoredValues = {15, 15, 3, 15, 7, 7, 2, 7, 0, 1, 2, 3, 4, 5, 6, 255};
// What --set stores instead: each value other than both the fixture's and an empty save's,
// so that all sixteen change and are written, in the same order as "Y" writes them.
const std::vector<std::string> kSetArguments = {
    "--set", "large-potions=1", "--set", "fairy-tears=2", "--set", "magic-bottles=4",
    "--set", "fairy-wings=5",   "--set", "char-1=Pit",    "--set", "char-2=Kyle",
    "--set", "char-3=Jude",     "--set", "char-4=Lee",    "--set", "level-hero=9",
    "--set", "level-pit=10",    "--set", "level-lane=11", "--set", "level-kyle=12",
    "--set", "level-jude=13",   "--set", "level-lee=14",  "--set", "level-lora=15",
    "--set", "level-zold=16"};
constexpr SixteenBytes kSetValues = {1, 2, 4, 5, 1, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15};

Bytes SaveFixture(std::size_t size) {
    return SaveBytes(size, testsupport::AtSavePositions(kFileValues, size));
}

// What stands under the save file's name: its kind, its mode bits, its bytes, where it
// points.
struct Snapshot {
    bool exists = false;
    mode_t kind = 0;
    mode_t permissions = 0;
    Bytes bytes;
    std::string target;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const std::string& path) {
    Snapshot snapshot;
    struct stat info = {};
    if (lstat(path.c_str(), &info) != 0) return snapshot;
    snapshot.exists = true;
    snapshot.kind = info.st_mode & S_IFMT;
    snapshot.permissions = info.st_mode & 07777;
    if (S_ISREG(info.st_mode)) snapshot.bytes = ReadBytes(path);
    if (S_ISLNK(info.st_mode)) {
        std::array<char, 256> target{};
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length > 0) snapshot.target.assign(target.data(), static_cast<std::size_t>(length));
    }
    return snapshot;
}

std::ostream& operator<<(std::ostream& out, const Snapshot& snapshot) {
    if (!snapshot.exists) return out << "(absent)";
    out << "kind " << std::oct << snapshot.kind << ", mode " << snapshot.permissions << std::dec
        << ", " << snapshot.bytes.size() << " bytes";
    if (!snapshot.target.empty()) out << " -> " << snapshot.target;
    return out;
}

// The lock a reader of the save holds on its read-only descriptor.
enum class ReaderLock { Flock, OfdRead, PosixRead };

// What a case prepares before the run.
struct Stage {
    std::string saveDir;  // the program's current directory
    std::string savePath;
    // Where a link under the save's name leads: its bytes are checked as well ("" = none).
    std::string linkTarget;
    MountGuard mounted;
    std::string skipReason;
    std::string setupFailure;  // the preparation itself went wrong: the case fails
    int socket = -1;
    // The settings of the shim (tests/lifetime/store_shim.cpp), preloaded when there are any.
    std::vector<std::string> shim;
    pid_t lockHolder = -1;

    ~Stage() {
        if (socket >= 0) close(socket);
        if (lockHolder > 0) {
            kill(lockHolder, SIGKILL);
            waitpid(lockHolder, nullptr, 0);
        }
    }
    void LinkTo(const std::string& target) {
        linkTarget = target;
        if (symlink(target.c_str(), savePath.c_str()) != 0)
            skipReason = std::string("symlink: ") + std::strerror(errno);
    }

    bool MountTmpfs(const std::string& options) {
        const std::string failure = EnterPrivateMountNamespace();
        if (failure.empty() && mount("tmpfs", saveDir.c_str(), "tmpfs", 0, options.c_str()) == 0) {
            mounted.path = saveDir;
            mounted.mounted = true;
            return true;
        }
        skipReason = "cannot mount a tmpfs (" +
                     (failure.empty() ? std::string(std::strerror(errno)) : failure) +
                     "); needs root or CAP_SYS_ADMIN";
        return false;
    }
    void RemountReadOnly() {
        if (mount("tmpfs", saveDir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            skipReason = std::string("cannot remount read-only: ") + std::strerror(errno);
    }

    // A fresh ext4 image beside the folder, on a loop device that goes with the unmount,
    // mounted on the folder so that an error makes it read-only. Returns the device's
    // name ("loop3"), "" with the reason set when the machine cannot do it.
    std::string MountExt4() {
        if (const std::string failed = EnterPrivateMountNamespace(); !failed.empty()) {
            skipReason = "cannot mount (" + failed + "); needs root or CAP_SYS_ADMIN";
            return "";
        }
        const std::string image = saveDir + ".ext4";
        const std::string make =
            "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.ext4 -q -F '" + image + "' 8M >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            skipReason = "mkfs.ext4 (e2fsprogs) is missing or failed";
            return "";
        }
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) {
            skipReason =
                std::string("no loop devices here: /dev/loop-control: ") + std::strerror(errno);
            return "";
        }
        const int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
        std::string name;
        // Another program may take the free device first: then the next one.
        for (int attempt = 0; attempt < 5 && name.empty(); ++attempt) {
            const int number = ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) break;
            const std::string device = "/dev/loop" + std::to_string(number);
            const int loop = open(device.c_str(), O_RDWR | O_CLOEXEC);
            if (loop < 0) break;
            loop_config config{};
            config.fd = static_cast<std::uint32_t>(backing);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (ioctl(loop, LOOP_CONFIGURE, &config) == 0) {
                if (mount(device.c_str(), saveDir.c_str(), "ext4", 0, "errors=remount-ro") == 0) {
                    mounted.path = saveDir;
                    mounted.mounted = true;
                    name = "loop" + std::to_string(number);
                } else {
                    skipReason = std::string("cannot mount ext4: ") + std::strerror(errno);
                    attempt = 5;
                }
            }
            close(loop);  // with the mount gone as well, the device is freed
        }
        close(backing);
        close(control);
        if (name.empty() && skipReason.empty()) skipReason = "no free loop device";
        return name;
    }

    // A reader of the save, as the user nobody when the test runs as root, holding `kind`
    // on a descriptor open for reading only, until the stage ends.
    void HoldReadersLock(ReaderLock kind) {
        std::array<int, 2> ready = {-1, -1};
        if (pipe2(ready.data(), O_CLOEXEC) != 0) {
            setupFailure = "pipe2 failed";
            return;
        }
        lockHolder = fork();
        if (lockHolder == 0) {
            close(ready[0]);
            if (!testsupport::BecomeNobody()) _exit(1);
            const int fd = open(savePath.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) _exit(2);
            bool locked = false;
            if (kind == ReaderLock::Flock) {
                locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
            } else {
                struct flock lock = {};
                lock.l_type = F_RDLCK;
                lock.l_whence = SEEK_SET;
                locked = fcntl(fd, kind == ReaderLock::OfdRead ? F_OFD_SETLK : F_SETLK, &lock) == 0;
            }
            if (!locked || write(ready[1], "L", 1) != 1) _exit(3);
            for (;;)
                pause();
        }
        close(ready[1]);
        char byte = 0;
        if (lockHolder < 0 || read(ready[0], &byte, 1) != 1)
            setupFailure = "the reader could not open the save and take its lock";
        close(ready[0]);
    }
};

// How the program is started, apart from its keys.
enum class Start {
    Plain,
    Unprivileged,  // as the user nobody when the test runs as root, which ignores file modes
    UnprivilegedUmask777,  // ... with a umask that takes every right from a file it creates
    RemovedDirectory,      // in a current directory removed after entering it
    FileSizeLimit110,      // RLIMIT_FSIZE of 110 bytes
    NoFileHandleLeft,      // RLIMIT_NOFILE lowered to the open descriptors at the save file's open
    ClosedInput,           // started with standard input closed
    ClosedOutput,          // ... standard output closed
    ClosedError,           // ... standard error closed
};

struct Outcome {
    int status = -1;  // the exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;      // standard error
    std::string problem;  // why the run could not be made or watched
};

// In the child: everything but the three standard streams closed, the start's conditions set,
// the shim preloaded with `shim` when there is any setting.
[[noreturn]] void ExecEditor(int in, int out, int err, const std::string& saveDir, Start start,
                             const std::vector<std::string>& shim,
                             const std::vector<std::string>& arguments) {
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
    if (fcntl(1, F_SETFL, fcntl(1, F_GETFL) & ~O_NONBLOCK) != 0) _exit(120);
    if (fcntl(2, F_SETFL, fcntl(2, F_GETFL) & ~O_NONBLOCK) != 0) _exit(120);
    close_range(3, ~0u, 0);
    if (!shim.empty()) {
        for (const std::string& setting : testsupport::StoreShimEnv(shim)) {
            const std::size_t equals = setting.find('=');
            setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
    }
    if (start == Start::ClosedInput) close(0);
    if (start == Start::ClosedOutput) close(1);
    if (start == Start::ClosedError) close(2);
    if (chdir(saveDir.c_str()) != 0) _exit(121);
    if (start == Start::RemovedDirectory && rmdir(saveDir.c_str()) != 0) _exit(122);
    if (start == Start::UnprivilegedUmask777) umask(0777);
    const bool unprivileged = start == Start::Unprivileged || start == Start::UnprivilegedUmask777;
    const int program = unprivileged ? testsupport::OpenProgramForNobody(SAVEEDITOR_BINARY) : -1;
    if (unprivileged && (program < 0 || !testsupport::BecomeNobody())) _exit(123);
    if (start == Start::FileSizeLimit110) {
        const rlimit limit{110, 110};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
    }
    if (start == Start::NoFileHandleLeft) {
        // A sanitized build's leak check at the exit needs a descriptor of its own.
        const char* options = getenv("ASAN_OPTIONS");
        const std::string withoutLeakCheck =
            std::string(options == nullptr ? "" : options) + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", withoutLeakCheck.c_str(), 1);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    }
    std::vector<char*> argv = {const_cast<char*>(SAVEEDITOR_BINARY)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (program >= 0) {
        fexecve(program, argv.data(), environ);
    } else {
        execv(SAVEEDITOR_BINARY, argv.data());
    }
    _exit(126);
}

// Waits for the child to end, draining `outPipe` (when not -1) and `errPipe` into the
// outcome; kills the child if it hangs.
Outcome Reap(pid_t child, int outPipe, int errPipe) {
    Outcome outcome;
    int status = 0;
    const auto drain = [&] {
        std::array<char, 4096> chunk{};
        ssize_t got;
        while (outPipe >= 0 && (got = read(outPipe, chunk.data(), chunk.size())) > 0)
            outcome.out.append(chunk.data(), static_cast<std::size_t>(got));
        while ((got = read(errPipe, chunk.data(), chunk.size())) > 0)
            outcome.err.append(chunk.data(), static_cast<std::size_t>(got));
    };
    for (int tick = 0;; ++tick) {
        drain();
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            drain();
            break;
        }
        if (done < 0) {
            outcome.problem = "waitpid failed";
            return outcome;
        }
        if (tick == 2000) {  // 20 s
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            outcome.problem = "the program hung and was killed";
            return outcome;
        }
        timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
    if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
        if (outcome.status >= 120 && outcome.status <= 126)
            outcome.problem = "the child could not start the program";
    } else {
        outcome.problem = "the program ended by signal " + std::to_string(WTERMSIG(status));
    }
    return outcome;
}

// The program's loader needs descriptors of its own, so the limit cannot be set before the
// exec: the child is traced to the entry of its first open of the save file, the limit is
// lowered to the descriptors it holds (the three standard streams) and the child let go.
std::string LowerDescriptorLimitAtTheOpen(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        return "the traced child did not stop at exec";
    if (ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
        return std::string("PTRACE_SETOPTIONS: ") + std::strerror(errno);
    int pending = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, child, nullptr, pending) != 0) return "PTRACE_SYSCALL failed";
        pending = 0;
        if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
            return "the program ended before it opened the save file";
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pending = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0)
            return std::string("PTRACE_GET_SYSCALL_INFO: ") + std::strerror(errno);
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY || info.entry.nr != SYS_openat) continue;
        std::array<char, 11> name{};
        iovec local{name.data(), name.size()};
        iovec remote{reinterpret_cast<void*>(info.entry.args[1]), name.size()};
        if (process_vm_readv(child, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(name.size()))
            continue;
        if (std::memcmp(name.data(), "quorv2.sav", name.size()) != 0) continue;
        const rlimit limit{3, 3};
        if (prlimit(child, RLIMIT_NOFILE, &limit, nullptr) != 0)
            return std::string("prlimit: ") + std::strerror(errno);
        if (ptrace(PTRACE_DETACH, child, nullptr, 0) != 0) return "PTRACE_DETACH failed";
        return "";
    }
}

Outcome RunEditor(const TempDir& dir, const std::string& saveDir, const std::string& keys,
                  Start start, const std::vector<std::string>& shim,
                  const std::vector<std::string>& arguments) {
    Outcome outcome;
    const std::string keysPath = dir.File("keys");
    const std::string outPath = dir.File("out");
    WriteBytes(keysPath, Bytes(keys.begin(), keys.end()));
    const int in = open(keysPath.c_str(), O_RDONLY | O_CLOEXEC);
    // A file size limit would hold for an output file as well: that output goes to a pipe.
    std::array<int, 2> pipeEnds = {-1, -1};
    if (start == Start::FileSizeLimit110 && pipe2(pipeEnds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        outcome.problem = "pipe2 failed";
        return outcome;
    }
    const int out = start == Start::FileSizeLimit110
                        ? pipeEnds[1]
                        : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Standard error through a pipe as well: its line is short, but under a size limit too.
    std::array<int, 2> errEnds = {-1, -1};
    if (pipe2(errEnds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        outcome.problem = "pipe2 failed";
        return outcome;
    }
    if (in < 0 || out < 0) {
        outcome.problem = "cannot open the key or output file";
        return outcome;
    }
    const pid_t child = fork();
    if (child == 0) ExecEditor(in, out, errEnds[1], saveDir, start, shim, arguments);
    close(in);
    close(out);
    close(errEnds[1]);
    if (child < 0) {
        outcome.problem = "fork failed";
        return outcome;
    }
    if (start == Start::NoFileHandleLeft) {
        const std::string problem = LowerDescriptorLimitAtTheOpen(child);
        if (!problem.empty()) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            close(errEnds[0]);
            outcome.problem = problem;
            return outcome;
        }
    }
    outcome = Reap(child, pipeEnds[0], errEnds[0]);
    close(errEnds[0]);
    if (pipeEnds[0] >= 0) {
        close(pipeEnds[0]);
    } else {
        outcome.out = testsupport::ReadText(outPath);
    }
    return outcome;
}

constexpr std::string_view kExitPrompt = "save settingz? (Y/N)";

struct FailureCase {
    const char* name;
    const char* keys;
    Start start;
    void (*setup)(Stage&);
    int status;           // the exit status: the error's number, 0 for an orderly end
    const char* message;  // the report's text; none for an orderly end
    bool promptShown;     // the load succeeded and "A" reached the exit prompt
    std::size_t stored;   // how many of the sixteen bytes reach the file, in store order
    // All of standard error, one line without its newline; "" for nothing at all.
    std::string errorLine = "";
    // What stands under the name is refused unopened: no open of it shows (inotify).
    bool neverOpened = false;
};

void WriteFixture(Stage& stage, std::size_t size) {
    WriteBytes(stage.savePath, SaveFixture(size));
}

// A save whose own first bytes, read as keys, would raise item 1 and store it.
void WriteFixtureOfKeys(Stage& stage) {
    Bytes bytes = SaveFixture(150);
    const std::string keys = "1>>>> AY";
    std::copy(keys.begin(), keys.end(), bytes.begin());
    WriteBytes(stage.savePath, bytes);
}

void MakeSocket(Stage& stage) {
    stage.socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (stage.savePath.size() >= sizeof address.sun_path) {
        stage.skipReason = "the socket's path is too long";
        return;
    }
    std::copy(stage.savePath.begin(), stage.savePath.end(), address.sun_path);
    if (bind(stage.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        stage.skipReason = std::string("bind: ") + std::strerror(errno);
}

// Opening some devices has effects of its own, so a device under the save's name is
// refused unopened. This one has the numbers of /dev/null, which no open could harm.
void MakeCharacterDevice(Stage& stage) {
    if (mknod(stage.savePath.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        stage.skipReason =
            std::string("mknod: ") + std::strerror(errno) + "; needs root or CAP_MKNOD";
}

// The sixteen bytes are written, and the flush of the save (no other) fails with `error`.
void FlushFailsWith(Stage& stage, int error) {
    WriteFixture(stage, 150);
    stage.shim = {"STORE_SHIM_FSYNC_ERRNO=" + std::to_string(error)};
}

// An ext4 medium meets an error between the store's writes and its flush, which makes it
// read-only (errors=remount-ro): the flush must not pass for a success.
void ErrorBeforeTheFlush(Stage& stage) {
    const std::string device = stage.MountExt4();
    if (device.empty()) return;
    const std::string trigger = "/sys/fs/ext4/" + device + "/trigger_fs_error";
    if (access(trigger.c_str(), W_OK) != 0) {
        stage.skipReason = "no " + trigger + " to write to: " + std::strerror(errno);
        return;
    }
    WriteFixture(stage, 150);
    stage.shim = {"STORE_SHIM_BEFORE_FSYNC_WRITE=" + trigger};
}

void ReaderHolds(Stage& stage, ReaderLock lock) {
    WriteFixture(stage, 150);
    stage.HoldReadersLock(lock);
}

// The line on standard error after a failure: "saveeditor: " and its cause in words; after
// a store that wrote some of the bytes, also where the save's old contents are.
std::string Why(const std::string& words) {
    return "saveeditor: " + words;
}
std::string WhyAfterWrites(const std::string& words) {
    return Why(words + "; its backup quorv2.bak holds it as it was before");
}
const std::string kNotOrdinary = Why("quorv2.sav is not an ordinary file");
const std::string kOnlyForReading =
    Why("cannot write to quorv2.sav: it could only be opened for reading");
std::string Unflushed(const std::string& error) {
    return WhyAfterWrites("cannot make the changes to quorv2.sav safe on disk: " + error);
}

const FailureCase kCases[] = {
    {"StoreAll", "Ay", Start::Plain, [](Stage& s) { WriteFixture(s, 150); }, 0, nullptr, true, 16},
    {"AnswerNo", "An", Start::Plain, [](Stage& s) { WriteFixture(s, 150); }, 0, nullptr, true, 0},
    {"EmptyInput", "", Start::Plain, [](Stage& s) { WriteFixture(s, 150); }, 0, nullptr, false, 0},
    {"ReadOnlyFile", "Ay", Start::Unprivileged,
     [](Stage& s) {
         WriteFixture(s, 150);
         chmod(s.savePath.c_str(), 0444);
     },
     75, "Path/File access error", true, 0, kOnlyForReading},
    // Opened for writing only, so the load's first read is refused.
    {"WriteOnlyFile", "Ay", Start::Unprivileged,
     [](Stage& s) {
         WriteFixture(s, 150);
         chmod(s.savePath.c_str(), 0222);
     },
     75, "Path/File access error", false, 0,
     Why("cannot read quorv2.sav: it could only be opened for writing")},
    {"Directory", "Ay", Start::Plain, [](Stage& s) { mkdir(s.savePath.c_str(), 0755); }, 75,
     "Path/File access error", false, 0, kNotOrdinary, true},
    {"SymlinkLoop", "Ay", Start::Plain, [](Stage& s) { symlink("quorv2.sav", s.savePath.c_str()); },
     75, "Path/File access error", false, 0,
     Why("cannot open quorv2.sav: Too many levels of symbolic links")},
    // Only an ordinary file is a save: anything else is refused without being opened (a
    // FIFO's writer would see a reader come and go).
    {"Fifo", "Ay", Start::Plain, [](Stage& s) { mkfifo(s.savePath.c_str(), 0666); }, 75,
     "Path/File access error", false, 0, kNotOrdinary, true},
    {"Socket", "Ay", Start::Plain, MakeSocket, 75, "Path/File access error", false, 0,
     kNotOrdinary},
    {"LinkToACharacterDevice", "Ay", Start::Plain, [](Stage& s) { s.LinkTo("/dev/full"); }, 75,
     "Path/File access error", false, 0, kNotOrdinary},
    {"LinkToABlockDevice", "Ay", Start::Plain,
     [](Stage& s) {
         struct stat info = {};
         if (stat("/dev/loop0", &info) != 0 || !S_ISBLK(info.st_mode))
             s.skipReason = "no block device /dev/loop0";
         s.LinkTo("/dev/loop0");
     },
     75, "Path/File access error", false, 0, kNotOrdinary},
    // Nothing is created through a link: neither where it leads nor anywhere else.
    {"DanglingLink", "Ay", Start::Plain,
     [](Stage& s) {
         mkdir((s.saveDir + "/../elsewhere").c_str(), 0777);
         s.LinkTo(s.saveDir + "/../elsewhere/quorv2.sav");
     },
     75, "Path/File access error", false, 0,
     Why("quorv2.sav is a link that leads nowhere; nothing is created through a link")},
    // A link to an ordinary file is followed, as users rely on.
    {"LinkToAFileElsewhere", "Ay", Start::Plain,
     [](Stage& s) {
         mkdir((s.saveDir + "/../elsewhere").c_str(), 0777);
         s.LinkTo(s.saveDir + "/../elsewhere/game.sav");
         WriteBytes(s.linkTarget, SaveFixture(150));
     },
     0, nullptr, true, 16},
    // A closed standard stream is opened on /dev/null: a closed input is an empty one, a
    // closed output a redirected one, and the save file takes the place of neither.
    {"ClosedInput", "", Start::ClosedInput, WriteFixtureOfKeys, 0, nullptr, false, 0},
    {"ClosedOutput", "Ay", Start::ClosedOutput, [](Stage& s) { WriteFixture(s, 150); }, 0, nullptr,
     false, 16},
    {"ClosedError", "Ay", Start::ClosedError, [](Stage& s) { WriteFixture(s, 150); }, 0, nullptr,
     true, 16},
    {"ReadOnlyMedium", "Ay", Start::Plain,
     [](Stage& s) {
         if (!s.MountTmpfs("size=64k")) return;
         WriteFixture(s, 150);
         s.RemountReadOnly();
     },
     70, "Permission denied", true, 0, kOnlyForReading},
    {"ReadOnlyMediumNoFile", "Ay", Start::Plain,
     [](Stage& s) {
         if (s.MountTmpfs("size=64k")) s.RemountReadOnly();
     },
     70, "Permission denied", false, 0, Why("cannot create quorv2.sav: Read-only file system")},
    // The empty file owns no block yet, so the first byte stored must take one.
    {"FullMedium", "Ay", Start::Plain,
     [](Stage& s) {
         if (!s.MountTmpfs("size=64k")) return;
         WriteFixture(s, 0);
         const int filler = open((s.saveDir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
         const std::array<char, 4096> block{};
         while (write(filler, block.data(), block.size()) > 0) {
         }
         if (errno != ENOSPC) s.skipReason = "the filler did not fill the medium";
         close(filler);
     },
     61, "Disk full", true, 0,
     WhyAfterWrites("cannot write to quorv2.sav: No space left on device")},
    {"NoFreeInode", "Ay", Start::Plain,
     [](Stage& s) {
         if (!s.MountTmpfs("size=64k,nr_inodes=8")) return;
         for (int i = 0;; ++i) {
             const int fd = open((s.saveDir + "/filler" + std::to_string(i)).c_str(),
                                 O_WRONLY | O_CREAT, 0644);
             if (fd < 0) {
                 if (errno != ENOSPC) s.skipReason = "the fillers did not use up the inodes";
                 return;
             }
             close(fd);
         }
     },
     67, "Too many files", false, 0, Why("cannot create quorv2.sav: No space left on device")},
    {"RemovedDirectory", "Ay", Start::RemovedDirectory, [](Stage&) {}, 76, "Path not found", false,
     0, Why("cannot create quorv2.sav: No such file or directory")},
    {"NoFileHandleLeft", "Ay", Start::NoFileHandleLeft, [](Stage& s) { WriteFixture(s, 150); }, 75,
     "Path/File access error", false, 0, Why("cannot open quorv2.sav: Too many open files")},
    // The four item bytes fit below the limit; the first party byte would lie beyond it.
    {"FileSizeLimit", "Ay", Start::FileSizeLimit110, [](Stage& s) { WriteFixture(s, 110); }, 61,
     "Disk full", true, 4, WhyAfterWrites("cannot write to quorv2.sav: File too large")},
    {"CharacterDevice", "Ay", Start::Plain, MakeCharacterDevice, 75, "Path/File access error",
     false, 0, kNotOrdinary, true},
    // Another user's link could lead a store into any file this user may write: it is not
    // followed, and where it leads stays as it was.
    {"LinkOwnedByAnotherUser", "Ay", Start::Plain,
     [](Stage& s) {
         mkdir((s.saveDir + "/../elsewhere").c_str(), 0777);
         s.LinkTo(s.saveDir + "/../elsewhere/game.sav");
         WriteBytes(s.linkTarget, SaveFixture(150));
         if (lchown(s.savePath.c_str(), 65534, 65534) != 0)
             s.skipReason =
                 std::string("lchown to nobody: ") + std::strerror(errno) + "; needs root";
     },
     75, "Path/File access error", false, 0,
     Why("quorv2.sav is a symbolic link owned by another user (uid 65534), which is not "
         "followed")},
    // The save created under a umask that leaves it no mode bits: the descriptor it was
    // created with serves the load and the store all the same.
    {"CreatedUnderUmask777", "Ay", Start::UnprivilegedUmask777, [](Stage&) {}, 0, nullptr, true,
     16},
    // A reader's lock on a descriptor open for reading only is no editor's: the save is
    // stored. (A second editor is refused: tests/lifetime/shared_save_test.cpp.)
    {"AReaderHoldsAnExclusiveFlock", "Ay", Start::Plain,
     [](Stage& s) { ReaderHolds(s, ReaderLock::Flock); }, 0, nullptr, true, 16},
    {"AReaderHoldsAnOfdReadLock", "Ay", Start::Plain,
     [](Stage& s) { ReaderHolds(s, ReaderLock::OfdRead); }, 0, nullptr, true, 16},
    {"AReaderHoldsAPosixReadLock", "Ay", Start::Plain,
     [](Stage& s) { ReaderHolds(s, ReaderLock::PosixRead); }, 0, nullptr, true, 16},
    // A failing flush is reported as a failed write would be: the bytes are written but not
    // safe.
    {"FlushReadOnlyMedium", "Ay", Start::Plain, [](Stage& s) { FlushFailsWith(s, EROFS); }, 70,
     "Permission denied", true, 16, Unflushed("Read-only file system")},
    {"FlushDeviceError", "Ay", Start::Plain, [](Stage& s) { FlushFailsWith(s, EIO); }, 57,
     "Device I/O error", true, 16, Unflushed("Input/output error")},
    {"FlushNoSpace", "Ay", Start::Plain, [](Stage& s) { FlushFailsWith(s, ENOSPC); }, 61,
     "Disk full", true, 16, Unflushed("No space left on device")},
    {"FlushQuotaExceeded", "Ay", Start::Plain, [](Stage& s) { FlushFailsWith(s, EDQUOT); }, 61,
     "Disk full", true, 16, Unflushed("Disk quota exceeded")},
    // A file system that cannot flush: the bytes are no safer for that.
    {"FlushUnsupported", "Ay", Start::Plain, [](Stage& s) { FlushFailsWith(s, EINVAL); }, 57,
     "Device I/O error", true, 16, Unflushed("Invalid argument")},
    // The bytes reached the cache, which the read afterwards shows, but not the disk.
    {"Ext4ErrorBeforeTheFlush", "Ay", Start::Plain, ErrorBeforeTheFlush, 70, "Permission denied",
     true, 16, Unflushed("Read-only file system")},
};

// How a case stores: "Y" typed in the editor, or the values set by --set.
enum class Way { Keys, SetOption };

struct FailureRun {
    FailureCase testCase;
    Way way;
};

// Every case through the keys; those that answer "Y" through --set as well.
std::vector<FailureRun> AllRuns() {
    std::vector<FailureRun> runs;
    for (const FailureCase& testCase : kCases) {
        runs.push_back({testCase, Way::Keys});
        if (std::string_view(testCase.keys) == "Ay") runs.push_back({testCase, Way::SetOption});
    }
    return runs;
}

void PrintTo(const FailureRun& run, std::ostream* out) {
    *out << run.testCase.name << (run.way == Way::SetOption ? " through --set" : "");
}

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

class FailureTableTest : public ::testing::TestWithParam<FailureRun> {};

TEST_P(FailureTableTest, ReportsStatusAndLeavesTheFileAsTold) {
    const FailureCase& param = GetParam().testCase;
    const bool throughSet = GetParam().way == Way::SetOption;
    const SixteenBytes& stored = throughSet ? kSetValues : kStoredValues;
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);  // reachable for the unprivileged user
    Stage stage;
    stage.saveDir = dir.File("run");
    stage.savePath = stage.saveDir + "/quorv2.sav";
    ASSERT_EQ(mkdir(stage.saveDir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(stage.saveDir.c_str(), 0777), 0);
    param.setup(stage);
    if (!stage.skipReason.empty()) GTEST_SKIP() << stage.skipReason;
    ASSERT_EQ(stage.setupFailure, "");

    // The bytes are those of the file under the save's name, or where its link leads.
    const Snapshot name = Take(stage.savePath);
    const std::string filePath = stage.linkTarget.empty() ? stage.savePath : stage.linkTarget;
    Snapshot expected = Take(filePath);
    if (!expected.exists && param.stored > 0) {
        // Created by the program, with the umask's bits: the record of an empty file stored,
        // zeros up to the last position; --set's values in their places.
        expected.exists = true;
        expected.kind = S_IFREG;
        const mode_t mask = param.start == Start::UnprivilegedUmask777 ? 0777 : CurrentUmask();
        expected.permissions = 0666 & ~mask;
        expected.bytes.assign(static_cast<std::size_t>(testsupport::kSavePositions.back()), 0);
        if (throughSet) expected.bytes = testsupport::Stored(expected.bytes, stored);
    } else {
        for (std::size_t i = 0; i < param.stored; ++i) {
            const auto offset = static_cast<std::size_t>(testsupport::kSavePositions[i] - 1);
            if (expected.bytes.size() <= offset) expected.bytes.resize(offset + 1);
            expected.bytes[offset] = stored[i];
        }
    }

    std::optional<testsupport::FolderWatch> watch;
    if (param.neverOpened) watch.emplace(stage.saveDir);
    const Outcome outcome =
        throughSet ? RunEditor(dir, stage.saveDir, "", param.start, stage.shim, kSetArguments)
                   : RunEditor(dir, stage.saveDir, param.keys, param.start, stage.shim, {});
    if (watch) {
        const std::vector<std::string> events = watch->Events();
        EXPECT_EQ(std::count(events.begin(), events.end(), "OPEN quorv2.sav"), 0)
            << "the program opened what stands under the save's name";
    }
    ASSERT_EQ(outcome.problem, "");
    EXPECT_EQ(outcome.status, param.status);
    EXPECT_EQ(outcome.err, param.errorLine.empty() ? "" : param.errorLine + "\n");
    if (throughSet) {
        // No screen, no report: standard output is the values' alone, and --set has none.
        EXPECT_EQ(outcome.out, "");
    } else {
        EXPECT_EQ(outcome.out.find(kExitPrompt) != std::string::npos, param.promptShown)
            << outcome.out;
    }
    if (param.message == nullptr || throughSet) {
        EXPECT_EQ(outcome.out.find("module DEDOVIV"), std::string::npos) << outcome.out;
    } else {
        const std::string head =
            std::string("\r\n") + param.message + " in module DEDOVIV  at address ";
        const std::size_t reportSize = head.size() + 9 + 2;
        ASSERT_GE(outcome.out.size(), reportSize) << outcome.out;
        const std::string tail = outcome.out.substr(outcome.out.size() - reportSize);
        EXPECT_EQ(tail.substr(0, head.size()), head);
        EXPECT_TRUE(
            std::regex_match(tail.substr(head.size()), std::regex("[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
            << tail;
    }
    EXPECT_EQ(Take(filePath), expected);
    EXPECT_EQ(Take(stage.savePath), stage.linkTarget.empty() ? expected : name);
}

INSTANTIATE_TEST_SUITE_P(Conditions, FailureTableTest, ::testing::ValuesIn(AllRuns()),
                         [](const auto& run) {
                             return std::string(run.param.testCase.name) +
                                    (run.param.way == Way::SetOption ? "ThroughSet" : "");
                         });

}  // namespace
