#include "host/file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/system_calls.h"

namespace host {
namespace {

int ToFd(Handle handle) {
    return static_cast<int>(handle);
}

// errno as the result, where a call failed.
int Failed() {
    return errno;
}

Kind KindOf(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return Kind::File;
    if (S_ISDIR(info.st_mode)) return Kind::Folder;
    return Kind::Other;
}

int OpenAt(int folder, const std::string& name, int flags, mode_t mode = 0) {
    return Retrying([&] {
        return openat(folder, name.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    });
}

// The descriptor moved above the standard ones, should one of them have been free; -1
// when no descriptor is left.
int AboveStandardStreams(int fd) {
    if (fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// A descriptor just opened, as a handle above the standard streams; EMFILE when none is
// left for that.
int Keep(int fd, Handle& handle) {
    if (fd < 0) return Failed();
    fd = AboveStandardStreams(fd);
    if (fd < 0) return EMFILE;
    handle = fd;
    return 0;
}

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A link is followed only where its owner is this user or root, as the kernel does in
// folders that others may write to: otherwise another user's link could make a store
// write into any file this user may write.
bool TrustedLink(const struct stat& link) {
    return link.st_uid == geteuid() || link.st_uid == 0;
}

// Whether `folder` holds an entry `name` for the file `opened`, by the list of names it
// had when it was opened.
bool ListedIn(int folder, const std::string& name, const struct stat& opened) {
    const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return false;
    DIR* listing = fdopendir(copy);
    if (listing == nullptr) {
        close(copy);
        return false;
    }
    rewinddir(listing);
    bool found = false;
    while (const dirent* entry = readdir(listing))
        if (name == entry->d_name) found = entry->d_ino == opened.st_ino;
    closedir(listing);
    struct stat folderInfo = {};
    return found && fstat(folder, &folderInfo) == 0 && folderInfo.st_dev == opened.st_dev;
}

int WriteWhole(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            Retrying([&] { return write(fd, bytes.data() + done, bytes.size() - done); });
        if (put < 0) return Failed();
        if (put == 0) return ENOSPC;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

// `bytes` as the new file `name`, flushed; an old one of that name (left by a run that
// ended in the middle) is replaced. Nothing is left behind on a failure.
int WriteFlushed(int folder, const std::string& name, std::span<const std::uint8_t> bytes,
                 mode_t mode) {
    const auto create = [&] {
        return OpenAt(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    };
    int fd = create();
    if (fd < 0 && errno == EEXIST && unlinkat(folder, name.c_str(), 0) == 0) fd = create();
    if (fd < 0) return Failed();
    int error = fchmod(fd, mode) == 0 ? 0 : Failed();
    if (error == 0) error = WriteWhole(fd, bytes);
    if (error == 0 && Retrying([&] { return fsync(fd); }) != 0) error = Failed();
    if (close(fd) != 0 && errno != EINTR && error == 0) error = Failed();
    if (error != 0) unlinkat(folder, name.c_str(), 0);
    return error;
}

}  // namespace

std::string ErrorWords(int error) {
    return std::strerror(error);
}

int KindOfPath(const std::string& path, Kind& kind) {
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return Failed();
        kind = Kind::Missing;
        return 0;
    }
    kind = KindOf(info);
    return 0;
}

int OpenFolder(const std::string& path, Handle& folder) {
    int fd = Retrying([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0 && errno == EACCES)
        fd = Retrying([&] { return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    return Keep(fd, folder);
}

int LookAtName(Handle folder, const std::string& name, NameFacts& facts) {
    struct stat link = {};
    if (fstatat(ToFd(folder), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return Failed();
        facts = NameFacts{};
        return 0;
    }
    NameFacts found;
    found.present = true;
    found.trustedLink = !S_ISLNK(link.st_mode) || TrustedLink(link);
    found.linkOwner = found.trustedLink ? 0 : link.st_uid;
    struct stat info = {};
    if (fstatat(ToFd(folder), name.c_str(), &info, 0) == 0) {
        found.target = KindOf(info);
    } else if (errno != ENOENT) {
        found.targetError = errno;
    }
    facts = found;
    return 0;
}

int OpenFile(Handle folder, const std::string& name, Access access, Handle& file) {
    const int flags = access == Access::ReadWrite   ? O_RDWR
                      : access == Access::WriteOnly ? O_WRONLY
                                                    : O_RDONLY;
    const int fd = OpenAt(ToFd(folder), name, flags);
    if (fd < 0) return Failed();
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return EISDIR;
    }
    return Keep(fd, file);
}

int CreateFile(Handle folder, const std::string& name, Handle& file) {
    return Keep(OpenAt(ToFd(folder), name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666), file);
}

int Close(Handle handle) {
    if (close(ToFd(handle)) != 0 && errno != EINTR) return Failed();
    return 0;
}

bool LockedElsewhere(Handle file, bool canWrite) {
    const int fd = ToFd(file);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (canWrite) {
        if (Retrying([&] { return fcntl(fd, F_OFD_SETLK, &lock); }) == 0) return false;
        if (errno != EAGAIN && errno != EACCES) return false;
        lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
    }
    // Which lock is in the way: F_UNLCK when none.
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type == F_WRLCK;
}

std::string PathFromRoot(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return "";
        buffer.resize(buffer.size() * 2);
    }
    return Joined(buffer.data(), path);
}

int LookAtFile(Handle file, FileFacts& facts) {
    struct stat info = {};
    if (fstat(ToFd(file), &info) != 0) return Failed();
    facts = {info.st_size, info.st_mode & 0777u};
    return 0;
}

int ReadAt(Handle file, std::span<std::uint8_t> bytes, std::int64_t offset, std::size_t& got) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t read = Retrying(
            [&] { return pread(ToFd(file), bytes.data() + done, bytes.size() - done, offset); });
        if (read < 0) return Failed();
        if (read == 0) break;
        done += static_cast<std::size_t>(read);
        offset += read;
    }
    got = done;
    return 0;
}

int WriteAt(Handle file, std::span<const std::uint8_t> bytes, std::int64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = Retrying(
            [&] { return pwrite(ToFd(file), bytes.data() + done, bytes.size() - done, offset); });
        if (put < 0) return Failed();
        if (put == 0) return ENOSPC;
        done += static_cast<std::size_t>(put);
        offset += put;
    }
    return 0;
}

int Flush(Handle file) {
    return Retrying([&] { return fsync(ToFd(file)); }) == 0 ? 0 : Failed();
}

int ReplaceWithCopy(Handle folder, const std::string& name, std::span<const std::uint8_t> bytes,
                    unsigned mode) {
    const int fd = ToFd(folder);
    const std::string temporary = "." + name + "." + std::to_string(getpid());
    int error = WriteFlushed(fd, temporary, bytes, static_cast<mode_t>(mode));
    if (error == 0 && renameat(fd, temporary.c_str(), fd, name.c_str()) != 0) {
        error = Failed();
        unlinkat(fd, temporary.c_str(), 0);
    }
    // A folder open only for paths (it could not be read) cannot be flushed: the rename is
    // then as durable as the file system makes it by itself.
    if (error == 0 && Retrying([&] { return fsync(fd); }) != 0 && errno != EBADF) error = Failed();
    return error;
}

int StillNamed(Handle file, Handle folder, const std::string& name, const std::string& absolutePath,
               Naming& naming, int& pathError) {
    struct stat opened = {};
    if (fstat(ToFd(file), &opened) != 0) return Failed();
    struct stat named = {};
    const std::string& path = absolutePath.empty() ? name : absolutePath;
    const int at = absolutePath.empty() ? ToFd(folder) : AT_FDCWD;
    naming = Naming::Replaced;
    if (opened.st_nlink > 0 && fstatat(at, path.c_str(), &named, 0) == 0) {
        if (named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) naming = Naming::Same;
    } else if (opened.st_nlink > 0 && errno != ENOENT && errno != ENOTDIR) {
        // The path cannot be followed any more: that alone is no sign of a replaced save,
        // and the open folder's own list of names tells.
        pathError = errno;
        naming = ListedIn(ToFd(folder), name, opened) ? Naming::Same : Naming::Unknown;
    }
    return 0;
}

}  // namespace host
