#pragma once
// How long the tests wait for a program they run to end.

namespace testsupport {

// The one bound on a program's exit, whatever ends it (a key, a signal, a closed terminal
// or window). Generous, as the tests run in parallel under the sanitizers: it only stops a
// hang, and no test asserts how fast anything ends.
constexpr int kExitTimeoutMs = 10000;

}  // namespace testsupport
