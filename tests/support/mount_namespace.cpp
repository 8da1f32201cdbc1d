/*
 * Gives the test process its own mount tree, remembering the outcome for later calls, and unmounts
 * at scope end.
 */
#include "tests/support/mount_namespace.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

std::string EnterPrivateMountNamespace() {
    static const std::string failure = [] {
        if (unshare(CLONE_NEWNS) != 0)
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        // The new namespace keeps the mounts' propagation, so without this step a mount could
        // still spread outside.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making / private: ") + std::strerror(errno);
        return std::string();
    }();
    return failure;
}

MountGuard::~MountGuard() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
}

}  // namespace testsupport
