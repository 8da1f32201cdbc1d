#pragma once
// What happens in a folder while a test runs the program, through inotify.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Every event on the files of a folder (and the folder itself) from construction on.
class FolderWatch {
  public:
    // Throws std::runtime_error when the folder cannot be watched.
    explicit FolderWatch(const std::string& path);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // "OPEN quorv2.sav", "CREATE x"..., one for each event so far.
    std::vector<std::string> Events() const;

  private:
    int fd_;
};

}  // namespace testsupport
