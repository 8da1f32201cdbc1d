/*
 * Drops root in a forked child, and opens the program beforehand so that it can still be run
 * afterwards.
 */
#include "tests/support/unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

namespace testsupport {

bool BecomeNobody() {
    if (geteuid() != 0) return true;
    constexpr gid_t kNobodyGroup = 65534;
    constexpr uid_t kNobody = 65534;
    // setuid comes last: once root is gone, the group calls would be refused.
    return setgroups(0, nullptr) == 0 && setgid(kNobodyGroup) == 0 && setuid(kNobody) == 0;
}

int OpenProgramForNobody(const char* path) {
    return open(path, O_PATH | O_CLOEXEC);
}

}  // namespace testsupport
