#pragma once
// File systems that a test mounts for itself (a small tmpfs, an ext4 image): in a mount
// namespace of the test process alone, so that nothing leaks to the system even when a
// test dies, and each unmounted at the end of its scope as well.

#include <string>

namespace testsupport {

// Enters the namespace, once per process; "" when that worked, else why not (it needs
// root or CAP_SYS_ADMIN).
std::string EnterPrivateMountNamespace();

// A mount at `path`, undone at the end of the scope once `mounted` is set.
struct MountGuard {
    std::string path;
    bool mounted = false;
    ~MountGuard();
};

}  // namespace testsupport
