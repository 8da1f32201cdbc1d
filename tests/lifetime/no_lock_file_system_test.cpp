// A save on a file system that cannot lock, as some network file systems answer: the
// editor uses it without a lock, as it did before it locked at all. The file system is a
// small one in this process (FUSE), holding one file and refusing every lock with ENOLCK;
// it is mounted in a mount namespace of this test alone.

#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/mount_namespace.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/save_layout.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::PtyOptions;
using testsupport::PtyTerminal;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kSavePath = "/quorv2.sav";

// The one file's bytes, served only by the file system's thread once mounted.
Bytes saveBytes;

int GetAttributes(const char* path, struct stat* info, fuse_file_info*) {
    *info = {};
    if (std::strcmp(path, "/") == 0) {
        info->st_mode = S_IFDIR | 0755;
        info->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kSavePath) != 0) return -ENOENT;
    info->st_mode = S_IFREG | 0666;
    info->st_nlink = 1;
    info->st_size = static_cast<off_t>(saveBytes.size());
    return 0;
}

int Open(const char* path, fuse_file_info*) {
    return std::strcmp(path, kSavePath) == 0 ? 0 : -ENOENT;
}

int Read(const char*, char* bytes, size_t size, off_t offset, fuse_file_info*) {
    const auto start = std::min(static_cast<std::size_t>(offset), saveBytes.size());
    const std::size_t count = std::min(size, saveBytes.size() - start);
    std::copy_n(saveBytes.begin() + static_cast<std::ptrdiff_t>(start), count, bytes);
    return static_cast<int>(count);
}

int Write(const char*, const char* bytes, size_t size, off_t offset, fuse_file_info*) {
    const auto end = static_cast<std::size_t>(offset) + size;
    if (saveBytes.size() < end) saveBytes.resize(end);
    std::copy_n(bytes, size, saveBytes.begin() + offset);
    return static_cast<int>(size);
}

int RefuseLock(const char*, fuse_file_info*, int) {
    return -ENOLCK;
}

int RefusePosixLock(const char*, fuse_file_info*, int, struct flock*) {
    return -ENOLCK;
}

int Sync(const char*, int, fuse_file_info*) {
    return 0;
}

// The file system, mounted for the life of the object; `problem` says why not otherwise.
struct NoLockFileSystem {
    explicit NoLockFileSystem(const std::string& mountPoint) {
        if (const std::string failed = testsupport::EnterPrivateMountNamespace(); !failed.empty()) {
            problem = "no private mount namespace: " + failed;
            return;
        }
        fuse_operations operations{};
        operations.getattr = GetAttributes;
        operations.open = Open;
        operations.read = Read;
        operations.write = Write;
        operations.flock = RefuseLock;
        operations.lock = RefusePosixLock;
        operations.fsync = Sync;
        char name[] = "no_lock_fs";
        char* argv[] = {name, nullptr};
        fuse_args args = FUSE_ARGS_INIT(1, argv);
        fuse = fuse_new(&args, &operations, sizeof operations, nullptr);
        fuse_opt_free_args(&args);
        if (fuse == nullptr || fuse_mount(fuse, mountPoint.c_str()) != 0) {
            problem = "cannot mount a FUSE file system (needs /dev/fuse and root)";
            return;
        }
        mounted = true;
        loop = std::thread([this] { fuse_loop(fuse); });
    }
    ~NoLockFileSystem() {
        if (mounted) {
            fuse_exit(fuse);
            fuse_unmount(fuse);
        }
        if (loop.joinable()) loop.join();
        if (fuse != nullptr) fuse_destroy(fuse);
    }

    struct fuse* fuse = nullptr;
    bool mounted = false;
    std::thread loop;
    std::string problem;
};

TEST(NoLockFileSystem, TheSaveIsUsedWithoutALock) {
    saveBytes = testsupport::SaveBytes(
        150, {{101, 3}, {102, 1}, {103, 1}, {104, 1}, {116, 1}, {117, 1}, {118, 1}, {119, 1}});
    for (int position = 136; position <= 143; ++position)
        saveBytes[static_cast<std::size_t>(position - 1)] = 4;
    Bytes expected = saveBytes;
    expected[101 - 1] = 4;

    TempDir dir;
    const std::string mountPoint = dir.File("mnt");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    NoLockFileSystem fileSystem(mountPoint);
    if (!fileSystem.problem.empty()) GTEST_SKIP() << fileSystem.problem;
    const std::string savePath = mountPoint + kSavePath;
    {
        // The file system really refuses locks.
        const int fd = open(savePath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, ENOLCK);
        close(fd);
    }

    TempDir streams;
    testsupport::WriteBytes(streams.File("keys"), {'1', '>', ' ', 'A', 'y'});
    PtyOptions options;
    options.workingDirectory = mountPoint;
    options.stdinPath = streams.File("keys");
    options.stdoutPath = streams.File("out");
    // The file system holds one file and makes no other, so there is no room for a backup.
    PtyTerminal editor(SAVEEDITOR_BINARY, {"--no-backup"}, options);
    ASSERT_TRUE(editor.WaitExit());
    EXPECT_EQ(editor.ExitStatus(), 0);
    EXPECT_EQ(testsupport::ReadBytes(savePath), expected);
}

}  // namespace
