#include "bench/terminfo.h"

#include <curses.h>
#include <term.h>

namespace bench {
namespace {

std::string Capability(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    return value;
}

std::string Expand(const char* name, int first, int second = 0) {
    const std::string format = Capability(name);
    if (format.empty()) return {};
    const char* expanded = tiparm(format.c_str(), first, second);
    return expanded == nullptr ? std::string() : std::string(expanded);
}

}  // namespace

bool LoadTerminfo(const std::string& term) {
    int status = 0;
    // Any descriptor serves: nothing is written, only the entry is read.
    return setupterm(term.c_str(), 2, &status) == OK;
}

std::string CursorAddress(int row, int column) {
    return Expand("cup", row - 1, column - 1);
}

std::string SetForeground(int colour) {
    return Expand("setaf", colour);
}

std::string RightKey() {
    return Capability("kcuf1");
}

}  // namespace bench
