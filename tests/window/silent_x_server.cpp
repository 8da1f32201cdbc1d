#include "tests/window/silent_x_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace windowtest {
namespace {

// Takes a display's lock file, made as an X server makes it (its process id in ten
// columns); false when another has it.
bool TakeLock(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) return false;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    const bool written = write(fd, text, static_cast<std::size_t>(length)) == length;
    close(fd);
    if (!written) unlink(path.c_str());
    return written;
}

// A socket listening at the abstract address Xlib tries first for display `number`.
int Listen(int number) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, path.data(), path.size());  // abstract: a NUL first
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listen(fd, 16) == 0)
        return fd;
    close(fd);
    return -1;
}

}  // namespace

SilentXServer::SilentXServer() {
    for (int number = 0; number < 1000; ++number) {
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (!TakeLock(lock)) continue;
        socket_ = Listen(number);
        if (socket_ >= 0) {
            lock_ = lock;
            display_ = ":" + std::to_string(number);
            return;
        }
        unlink(lock.c_str());
    }
}

SilentXServer::~SilentXServer() {
    if (socket_ >= 0) close(socket_);
    if (!lock_.empty()) unlink(lock_.c_str());
}

}  // namespace windowtest
