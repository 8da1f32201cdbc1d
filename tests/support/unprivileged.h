#pragma once
// Root ignores file modes, so a test of refused access runs its subject as the user
// nobody when the test itself runs as root.

namespace testsupport {

// For a child process after fork: gives up root for the user and group nobody, the
// supplementary groups first (root's would otherwise stay and grant their access). Does
// nothing when the process is not root. Returns false when a step failed; the child should
// then end at once. Calls only async-signal-safe functions.
bool BecomeNobody();

// For a child process after fork, before BecomeNobody: the program at `path` opened as
// root, to be run with fexecve, so that the user nobody runs it also from a checkout that
// it cannot reach (under /root, mode 0700): the descriptor needs no search right on the
// folders. Close-on-exec; -1 when it cannot be opened. Async-signal-safe.
int OpenProgramForNobody(const char* path);

}  // namespace testsupport
