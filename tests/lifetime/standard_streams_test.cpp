// The standard streams as the program finds them: closed ones, and an output that another
// program has left non-blocking.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/lifetime/store_shim.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/save_layout.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::PtyOptions;
using testsupport::PtyTerminal;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

// What each of the process's descriptors 0..2 refers to ("" for a closed one), and whether
// the save file is open at all.
struct Descriptors {
    std::map<int, std::string> standard;
    bool saveOpen = false;
};

std::string LinkOf(const std::string& path) {
    std::array<char, PATH_MAX> target{};
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : "";
}

Descriptors DescriptorsOf(pid_t pid, const std::string& savePath) {
    Descriptors found;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd <= 2; ++fd)
        found.standard[fd] = LinkOf(fds + std::to_string(fd));
    for (int fd = 0; fd < 64; ++fd)
        if (LinkOf(fds + std::to_string(fd)) == savePath) found.saveOpen = true;
    return found;
}

// Started with one standard descriptor closed, on a terminal: the closed one is /dev/null
// while the program runs, and the save file is none of the three.
TEST(StandardStreams, AClosedOneIsOpenedOnDevNullAndTheSaveIsNoneOfThem) {
    struct Case {
        const char* name;
        const char* redirection;  // for the shell that starts the program
        int closed;
    };
    const Case cases[] = {
        {"output", ">&-", 1},
        {"error", "2>&-", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string savePath = dir.File("quorv2.sav");
        testsupport::WriteBytes(savePath, testsupport::SaveBytes(150, {}));
        PtyOptions options;
        options.workingDirectory = dir.path;
        PtyTerminal pty("/bin/sh",
                        {"-c", std::string("exec \"$0\" ") + c.redirection, SAVEEDITOR_BINARY},
                        options);
        Descriptors found;
        for (int tries = 0; tries < 100 && !found.saveOpen; ++tries) {
            pty.WaitQuiet(50, 50);
            found = DescriptorsOf(pty.Pid(), savePath);
        }
        ASSERT_TRUE(found.saveOpen) << pty.Screen();
        EXPECT_EQ(found.standard[c.closed], "/dev/null");
        for (const auto& [fd, target] : found.standard)
            EXPECT_NE(target, savePath) << "descriptor " << fd;

        pty.Send("Ay");
        ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
        EXPECT_EQ(pty.ExitStatus(), 0);
        EXPECT_EQ(testsupport::ReadBytes(savePath).size(), 150U);
    }
}

struct PipeRun {
    int status = -1;
    std::string out;
};

// The program with keys from `keysPath` and a store that finds the disk full, its output
// a pipe, read all at once or slowly; with `nonBlocking`, the pipe is non-blocking for the
// program too, as when it shares the pipe with a program that made it so.
PipeRun RunIntoPipe(const TempDir& dir, const std::string& keysPath, bool nonBlocking,
                    bool slowly) {
    PipeRun run;
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) return run;
    if (nonBlocking) fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    const std::vector<std::string> env = testsupport::StoreShimEnv({"STORE_SHIM_FAIL_AT=1"});
    const pid_t child = fork();
    if (child == 0) {
        const int keys = open(keysPath.c_str(), O_RDONLY);
        if (keys < 0 || dup2(keys, 0) < 0 || dup2(ends[1], 1) < 0 || chdir(dir.path.c_str()) != 0)
            _exit(120);
        for (const std::string& entry : env)
            putenv(const_cast<char*>(entry.c_str()));
        execl(SAVEEDITOR_BINARY, SAVEEDITOR_BINARY, static_cast<char*>(nullptr));
        _exit(121);
    }
    close(ends[1]);
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t got = read(ends[0], chunk.data(), chunk.size());
        if (got <= 0) break;
        run.out.append(chunk.data(), static_cast<std::size_t>(got));
        if (slowly) {
            timespec pause{0, 1'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    close(ends[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// Every byte of the text and of the report arrives, however slowly the output is read.
TEST(StandardStreams, ANonBlockingOutputReadSlowlyLosesNothing) {
    TempDir dir;
    // Each key the main menu does not know draws it again: far more than a pipe holds.
    const std::string keys = std::string(2000, 'x') + "Ay";
    testsupport::WriteBytes(dir.File("keys"), Bytes(keys.begin(), keys.end()));

    const PipeRun reference = RunIntoPipe(dir, dir.File("keys"), false, false);
    ASSERT_EQ(reference.status, 61);
    ASSERT_GT(reference.out.size(), 8U * 65536U);  // a pipe holds 65,536 bytes
    const std::string report = "\r\nDisk full in module DEDOVIV  at address ";
    ASSERT_NE(reference.out.rfind(report), std::string::npos);

    std::remove(dir.File("quorv2.sav").c_str());
    const PipeRun slow = RunIntoPipe(dir, dir.File("keys"), true, true);
    EXPECT_EQ(slow.status, 61);
    EXPECT_EQ(slow.out.size(), reference.out.size());
    EXPECT_TRUE(slow.out == reference.out);
}

}  // namespace
