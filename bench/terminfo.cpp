#include "bench/terminfo.h"

#include <curses.h>
#include <term.h>

#include <array>
#include <cstdint>

namespace bench {
namespace {

std::string Capability(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    // (char*)-1: the entry has the name, but not as a string capability.
    if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return {};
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

namespace {

// The xterm 256-colour entry nearest to the grey (85,85,85): the 6x6x6 cube's levels and the
// 24 greys from 8 in steps of 10.
int NearestFixedToDarkGrey() {
    constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
    constexpr int kGrey = 85;
    int best = 16;
    int bestDistance = 3 * kGrey * kGrey;
    for (int index = 16; index < 256; ++index) {
        int distance = 0;
        if (index >= 232) {
            const int level = 8 + 10 * (index - 232);
            distance = 3 * (level - kGrey) * (level - kGrey);
        } else {
            const int cube = index - 16;
            for (int level : {kLevels[static_cast<std::size_t>(cube / 36)],
                              kLevels[static_cast<std::size_t>(cube / 6 % 6)],
                              kLevels[static_cast<std::size_t>(cube % 6)]})
                distance += (level - kGrey) * (level - kGrey);
        }
        if (distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace

std::string DarkGrey(ColourForm form) {
    switch (form) {
        case ColourForm::Fixed256:
            return SetForeground(NearestFixedToDarkGrey());
        case ColourForm::DirectEntry:
            return SetForeground(0x555555);
        case ColourForm::DirectColourTerm:
            // ISO 8613-6 direct colour, which the entry has no capability for: 85,85,85.
            return "\x1B[38;2;85;85;85m";
        case ColourForm::Loaded:
            return SetForeground(8);
        case ColourForm::EightColours:
            return SetForeground(7) + Capability("dim");
    }
    return {};
}

}  // namespace bench
