/*
 * Gives tests a scratch folder and a temporary change of directory, both undone by destructors,
 * plus whole-file reads and writes. The current directory belongs to the whole process, so
 * InDirectory scopes must nest and affect every thread.
 */
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = "/tmp/saveeditor-test-XXXXXX";
    // mkdtemp overwrites the six X's in place, so `pattern` holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Give back write rights that a test took away, so that everything can go.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path, ignored))
        if (entry.is_directory(ignored)) chmod(entry.path().c_str(), 0700);
    // The iterator visits only what lies below `path`, so the folder itself needs its own chmod.
    chmod(path.c_str(), 0700);
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // If the file did not open, the first iterator already equals the end one and the result is
    // empty.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) {
    struct stat info = {};
    // lstat looks at the link itself, so a dangling symlink counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

// A descriptor, unlike a path, still leads back if the old folder is renamed meanwhile.
InDirectory::InDirectory(const std::string& path) : previous(open(".", O_RDONLY | O_DIRECTORY)) {
    if (chdir(path.c_str()) != 0) throw std::runtime_error("chdir failed");
}

InDirectory::~InDirectory() {
    if (fchdir(previous) != 0) std::abort();
    close(previous);
}

}  // namespace testsupport
