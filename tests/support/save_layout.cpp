/*
 * Builds expected save files in memory: AtSavePositions turns sixteen values into pairs, SaveBytes
 * lays pairs over filler, and Stored overlays the values on an existing file.
 */
#include "tests/support/save_layout.h"

namespace testsupport {

std::vector<std::uint8_t> SaveBytes(std::size_t size,
                                    const std::vector<std::pair<int, std::uint8_t>>& values) {
    std::vector<std::uint8_t> bytes(size, 0xEE);
    // Position 1 is bytes[0]; a position of 0 or beyond `size` makes at() throw.
    for (auto [position, byte] : values)
        bytes.at(static_cast<std::size_t>(position - 1)) = byte;
    return bytes;
}

std::vector<std::pair<int, std::uint8_t>> AtSavePositions(const SixteenBytes& values,
                                                          std::size_t size) {
    std::vector<std::pair<int, std::uint8_t>> placed;
    for (std::size_t i = 0; i < kSavePositions.size(); ++i)
        if (static_cast<std::size_t>(kSavePositions[i]) <= size)
            placed.emplace_back(kSavePositions[i], values[i]);
    return placed;
}

std::vector<std::uint8_t> Stored(std::vector<std::uint8_t> file, const SixteenBytes& values) {
    for (std::size_t i = 0; i < kSavePositions.size(); ++i) {
        const auto offset = static_cast<std::size_t>(kSavePositions[i] - 1);
        // Grows just far enough: an empty file and position 5 give five bytes, the first four zero
        // unless another value lands there.
        if (file.size() <= offset) file.resize(offset + 1, 0);
        file[offset] = values[i];
    }
    return file;
}

}  // namespace testsupport
