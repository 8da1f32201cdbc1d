// Preloaded into the program (LD_PRELOAD) by the tests that need a store to misbehave, or a
// signal to land at an exact point. The program writes the save file with pwrite and
// nothing else, so the shim counts those writes, 1 for the first byte stored, and acts as
// the environment tells it:
//   STORE_SHIM_SIGNAL=n, STORE_SHIM_SIGNAL_AT=k  signal n sent to the program itself just
//                                                 before write k: it lands inside the store;
//   STORE_SHIM_FAULT_AT=k                         a real fault (a store to address 0) just
//                                                 before write k, in the middle of the store;
//   STORE_SHIM_FAIL_AT=k                          write k and every later one finds the
//                                                 medium full (ENOSPC), as a disk filling up;
//   STORE_SHIM_DELAY_MS=ms                        each write takes that long, as on a slow disk;
//   STORE_SHIM_FSYNC_ERRNO=n                      fsync of a descriptor written with pwrite (the
//                                                 save) fails with errno n; others (the backup,
//                                                 written with write, and the folder) flush;
//   STORE_SHIM_BEFORE_FSYNC_WRITE=path            just before the real fsync of such a
//                                                 descriptor, a short text is written to path
//                                                 (a file system's error trigger in /sys).
// It counts the program's reads of standard input (its keys) too:
//   STORE_SHIM_SIGNAL=n, STORE_SHIM_SIGNAL_AT_KEY_READ=k  signal n sent just before read k,
//                                                 so that it comes with the keys that read
//                                                 returns, while the program is not asleep.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

int Setting(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? 0 : std::atoi(value);
}

using PwriteCall = ssize_t (*)(int, const void*, size_t, off_t);
using FsyncCall = int (*)(int);
using ReadCall = ssize_t (*)(int, void*, size_t);

int writes = 0;
int keyReads = 0;
// The descriptors pwrite has written to: the save's, and no other.
std::array<bool, 1024> writtenWithPwrite{};

// An address the compiler cannot know to be 0, so that the store is a real one.
volatile std::uintptr_t faultAddress = 0;

ssize_t Shimmed(const char* realName, int fd, const void* bytes, size_t count, off_t offset) {
    ++writes;
    if (fd >= 0 && static_cast<std::size_t>(fd) < writtenWithPwrite.size())
        writtenWithPwrite[static_cast<std::size_t>(fd)] = true;
    if (const int delayMs = Setting("STORE_SHIM_DELAY_MS"); delayMs > 0) {
        timespec delay{delayMs / 1000, (delayMs % 1000) * 1000000L};
        while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
        }
    }
    if (writes == Setting("STORE_SHIM_SIGNAL_AT")) kill(getpid(), Setting("STORE_SHIM_SIGNAL"));
    if (writes == Setting("STORE_SHIM_FAULT_AT"))
        *reinterpret_cast<volatile int*>(faultAddress) = 1;
    const int failAt = Setting("STORE_SHIM_FAIL_AT");
    if (failAt > 0 && writes >= failAt) {
        errno = ENOSPC;
        return -1;
    }
    const auto real = reinterpret_cast<PwriteCall>(dlsym(RTLD_NEXT, realName));
    return real(fd, bytes, count, offset);
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
    return Shimmed("pwrite", fd, bytes, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t offset) {
    return Shimmed("pwrite64", fd, bytes, count, offset);
}

extern "C" int fsync(int fd) {
    const bool save = fd >= 0 && static_cast<std::size_t>(fd) < writtenWithPwrite.size() &&
                      writtenWithPwrite[static_cast<std::size_t>(fd)];
    if (save) {
        if (const int error = Setting("STORE_SHIM_FSYNC_ERRNO"); error > 0) {
            errno = error;
            return -1;
        }
        if (const char* path = std::getenv("STORE_SHIM_BEFORE_FSYNC_WRITE"); path != nullptr) {
            const int trigger = open(path, O_WRONLY | O_CLOEXEC);
            if (trigger >= 0) {
                constexpr char kText[] = "an error between the writes and the flush";
                [[maybe_unused]] const ssize_t ignored = write(trigger, kText, sizeof kText - 1);
                close(trigger);
            }
        }
    }
    const auto real = reinterpret_cast<FsyncCall>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

extern "C" ssize_t read(int fd, void* bytes, size_t count) {
    if (fd == 0 && ++keyReads == Setting("STORE_SHIM_SIGNAL_AT_KEY_READ"))
        kill(getpid(), Setting("STORE_SHIM_SIGNAL"));
    static const auto real = reinterpret_cast<ReadCall>(dlsym(RTLD_NEXT, "read"));
    return real(fd, bytes, count);
}
