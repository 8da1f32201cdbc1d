#pragma once
// Root ignores file modes, so a test of refused access runs its subject as the user
// nobody when the test itself runs as root.

namespace testsupport {

// For a child process after fork: gives up root for the user and group nobody, the
// supplementary groups first (root's would otherwise stay and grant their access). Does
// nothing when the process is not root. Returns false when a step failed; the child should
// then end at once. Calls only async-signal-safe functions.
bool BecomeNobody();

}  // namespace testsupport
