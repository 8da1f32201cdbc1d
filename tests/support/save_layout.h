#pragma once
// The save file's layout as the tests place and read it: the sixteen positions of
// save/save_file.h in load order, and save files built around them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "save/save_file.h"

namespace testsupport {

// The four item counts, the four party slots, the eight levels: value i of a record in
// load order lives at kSavePositions[i] (counted from 1).
constexpr std::array<std::int32_t, 16> kSavePositions = [] {
    std::array<std::int32_t, 16> positions{};
    for (std::size_t i = 0; i < 4; ++i) {
        positions[i] = save::kFirstItemPosition + static_cast<std::int32_t>(i);
        positions[4 + i] = save::kFirstPartyPosition + static_cast<std::int32_t>(i);
    }
    for (std::size_t i = 0; i < 8; ++i)
        positions[8 + i] = save::kFirstLevelPosition + static_cast<std::int32_t>(i);
    return positions;
}();

// The sixteen bytes of a save file, in load order.
using SixteenBytes = std::array<std::uint8_t, 16>;

// A save file of `size` bytes, all 0xEE apart from the given (position, byte) pairs.
std::vector<std::uint8_t> SaveBytes(std::size_t size,
                                    const std::vector<std::pair<int, std::uint8_t>>& values);
// The sixteen values as (position, byte) pairs for SaveBytes, those at positions up to
// `size` only.
std::vector<std::pair<int, std::uint8_t>> AtSavePositions(const SixteenBytes& values,
                                                          std::size_t size = SIZE_MAX);
// `file` after a store of `values`: each at its position, the file grown with zeros where
// it ends before one.
std::vector<std::uint8_t> Stored(std::vector<std::uint8_t> file, const SixteenBytes& values);

}  // namespace testsupport
