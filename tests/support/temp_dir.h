#pragma once
// Small helpers for tests that work on real files.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under /tmp, removed with everything in it at the end of the scope.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string File(const std::string& name) const { return path + "/" + name; }
};

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Whether the file exists (without following a symlink).
bool Exists(const std::string& path);

// Runs `body` with the current directory switched to `path`, and switches back.
struct InDirectory {
    explicit InDirectory(const std::string& path);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;
    int previous;
};

// A save file of `size` bytes, all 0xEE apart from the given (position, byte) pairs.
std::vector<std::uint8_t> SaveBytes(std::size_t size,
                                    const std::vector<std::pair<int, std::uint8_t>>& values);

}  // namespace testsupport
