#pragma once
// The environment that preloads tests/lifetime/store_shim.cpp into the program, for
// PtyOptions::extraEnv: `settings` are the shim's own ("STORE_SHIM_FAIL_AT=1"...).

#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> StoreShimEnv(std::vector<std::string> settings) {
    settings.push_back(std::string("LD_PRELOAD=") + STORE_SHIM);
    // A sanitized program wants its runtime first among the libraries; the shim comes first.
    const char* options = std::getenv("ASAN_OPTIONS");
    settings.push_back("ASAN_OPTIONS=" + std::string(options == nullptr ? "" : options) +
                       ":verify_asan_link_order=0");
    return settings;
}

}  // namespace testsupport
