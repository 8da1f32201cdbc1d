#include "save/save_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <tuple>
#include <vector>

#include "errors/error_codes.h"
#include "errors/run_time_error.h"
#include "host/signals.h"
#include "host/system_calls.h"

namespace save {
namespace {

using namespace errors;  // the error numbers
using host::Retrying;

// errno is read here and nowhere else: each failing call below hands it straight to one
// of these tables, and to the words of the line that says why.

// The file could not be created.
std::uint16_t CreateError(int error) {
    switch (error) {
        case ENOENT:
            return kPathNotFound;  // the folder is gone
        case ENOSPC:
        case EDQUOT:
            return kTooManyFiles;  // the folder can take no further entry
        case EROFS:
            return kPermissionDenied;  // a write-protected medium, as for every operation
        default:
            // EEXIST among them: the name is a link that leads nowhere (or was made
            // meanwhile), and nothing is ever created through a link.
            return kAccessError;
    }
}

// An open or a look-up that failed for a reason other than a refusal of access. Only a
// failing device is a device error; any other refusal (no file handle left, a symlink
// loop) is an access error.
std::uint16_t OpenError(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return kPathNotFound;
        case EIO:
            return kDeviceIoError;
        default:
            return kAccessError;
    }
}

// The open was refused in all three modes, for this last reason.
std::uint16_t RefusalError(int error) {
    return error == ETXTBSY || error == EROFS ? kPermissionDenied : kAccessError;
}

bool IsRefusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY ||
           error == EISDIR;
}

// A positioned read or write, a flush, the close, or the backup failed.
std::uint16_t TransferError(const SaveFile& file, int error) {
    switch (error) {
        case ESPIPE:
        case EINVAL:
            return kBadRecordNumber;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kDiskFull;  // no room for the byte, whether medium, quota or size limit
        case EROFS:
        case ETXTBSY:
            return kPermissionDenied;
        case EIO:
            return kDeviceIoError;
        case EBADF:
            return file.writeRefusal;
        case EACCES:
        case EPERM:
        case EISDIR:
            return kAccessError;
        default:
            return kDeviceIoError;
    }
}

// A flush failed: the bytes are not safe, as after a failed write. No position is
// involved, so an EINVAL (a file system that cannot flush) is the device's failure.
std::uint16_t FlushError(const SaveFile& file, int error) {
    return error == EINVAL ? kDeviceIoError : TransferError(file, error);
}

std::string Words(int error) {
    return std::strerror(error);
}

// The words after a store's failure that leave the save partly written.
std::string AfterPartialStore(const SaveFile& file) {
    if (!file.backup) return "";
    return "; its backup " + BackupName(file.path) + " holds it as it was before";
}

// Disk full closes the file before the report.
[[noreturn]] void RaiseTransfer(SaveFile& file, std::uint16_t code, std::source_location where,
                                std::string reason) {
    if (code == kDiskFull) {
        close(file.fd);
        file.fd = -1;
    }
    errors::Raise(code, where, std::move(reason));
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

// Read and write, else write only, else read only, where access is refused. Returns the
// descriptor, or -1 with errno set by the last attempt. Only an ordinary file is kept: what
// became something else since it was looked at is closed again at once, unread, as
// refused in every mode (EISDIR stands for them all).
int OpenInFirstMode(int folder, const std::string& name, int& firstRefusal, int& mode) {
    firstRefusal = 0;
    for (int tried : {O_RDWR, O_WRONLY, O_RDONLY}) {
        const int fd = OpenAt(folder, name, tried);
        if (fd >= 0) {
            struct stat info = {};
            if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
                close(fd);
                errno = EISDIR;
                return -1;
            }
            mode = tried;
            return fd;
        }
        if (!IsRefusal(errno)) return -1;
        if (firstRefusal == 0) firstRefusal = errno;
    }
    return -1;
}

// Whether another editor holds the save. An editor that can write takes a write lock over
// the whole file, which only a program with write access can hold, so that a reader cannot
// make the save look busy; one that can only read takes none, and asks whether a writer's
// lock is there. The lock belongs to the open file, never waits, and goes with the close.
// A file system that cannot lock, or a reader's lock in the way, leaves the save unlocked.
bool LockedElsewhere(int fd, bool canWrite) {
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

// The folder part and the name part of a path to a file.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// `path` from the root, as it was reached from the current folder at the open; "" when
// the current folder has no path any more.
std::string FromRoot(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return "";
        buffer.resize(buffer.size() * 2);
    }
    return Joined(buffer.data(), path);
}

// The first existing name of kSaveNames in `folder`, else the first one.
std::string ChooseName(int folder) {
    for (const char* name : kSaveNames) {
        struct stat info = {};
        if (fstatat(folder, name, &info, 0) == 0) return name;
    }
    return kSaveNames[0];
}

// Where the save is: its folder, open, and its name there.
struct Place {
    int folder = -1;
    std::string name;
    std::string path;    // as the user named it
    bool named = false;  // the user named the file itself, which must then exist
};

Place FindPlace(const std::string& requested, std::source_location where) {
    Place place;
    std::string folderPath = ".";
    if (!requested.empty()) {
        struct stat info = {};
        if (stat(requested.c_str(), &info) != 0) {
            const int error = errno;
            if (error == ENOENT)
                errors::Raise(kFileNotFound, where,
                              requested + " does not exist; nothing was created");
            errors::Raise(OpenError(error), where,
                          "cannot reach " + requested + ": " + Words(error));
        }
        if (S_ISDIR(info.st_mode)) {
            folderPath = requested;
        } else {
            place.named = true;
            std::tie(folderPath, place.name) = SplitPath(requested);
            place.path = requested;
        }
    }
    place.folder =
        Retrying([&] { return open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (place.folder < 0 && errno == EACCES)
        place.folder =
            Retrying([&] { return open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (place.folder >= 0) place.folder = AboveStandardStreams(place.folder);
    if (place.folder < 0) {
        const int error = errno;
        const std::string shown = requested.empty() ? "the current folder" : folderPath;
        errors::Raise(OpenError(error), where, "cannot open " + shown + ": " + Words(error));
    }
    if (!place.named) {
        place.name = ChooseName(place.folder);
        place.path = requested.empty() ? place.name : Joined(requested, place.name);
    }
    return place;
}

// A link is followed only where its owner is this user or root, as the kernel does in
// folders that others may write to: otherwise another user's link could make a store
// write into any file this user may write.
bool TrustedLink(const struct stat& link) {
    return link.st_uid == geteuid() || link.st_uid == 0;
}

// What stands under the save's name, refused before it is opened where it is no save:
// opening some devices has effects of its own (a tape rewinds, a serial line raises DTR).
// Returns whether there is anything at all.
bool LookBeforeOpening(const Place& place, std::source_location where) {
    struct stat link = {};
    if (fstatat(place.folder, place.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT) return false;
        errors::Raise(OpenError(error), where,
                      "cannot look at " + place.path + ": " + Words(error));
    }
    if (S_ISLNK(link.st_mode) && !TrustedLink(link))
        errors::Raise(kAccessError, where,
                      place.path + " is a symbolic link owned by another user (uid " +
                          std::to_string(link.st_uid) + "), which is not followed");
    struct stat info = {};
    if (fstatat(place.folder, place.name.c_str(), &info, 0) != 0) {
        const int error = errno;
        if (error == ENOENT)
            errors::Raise(
                place.named ? kFileNotFound : kAccessError, where,
                place.path + " is a link that leads nowhere; nothing is created through a link");
        errors::Raise(OpenError(error), where, "cannot open " + place.path + ": " + Words(error));
    }
    if (!S_ISREG(info.st_mode))
        errors::Raise(RefusalError(EISDIR), where, place.path + " is not an ordinary file");
    return true;
}

// Whether `folder` holds an entry `name` for the file `opened`: for a folder that can no
// longer be searched, through the listing it had when it was opened.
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

// Raised (75) unless the name still leads to the file that is open: not deleted, not
// replaced by another file (a save written anew and renamed over it), nor its folder by
// another. `afterStore`: the bytes are written already, and the words say where they went.
void CheckStillNamed(const SaveFile& file, bool afterStore, std::source_location where) {
    const std::string outcome = afterStore ? AfterPartialStore(file) : "; nothing was written";
    struct stat opened = {};
    if (fstat(file.fd, &opened) != 0) {
        const int error = errno;
        errors::Raise(TransferError(file, error), where,
                      "cannot look at " + file.path + ": " + Words(error) + outcome);
    }
    struct stat named = {};
    const std::string& path = file.absolutePath.empty() ? file.name : file.absolutePath;
    const int at = file.absolutePath.empty() ? file.folder : AT_FDCWD;
    if (opened.st_nlink > 0 && fstatat(at, path.c_str(), &named, 0) == 0) {
        if (named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) return;
    } else if (opened.st_nlink > 0 && errno != ENOENT && errno != ENOTDIR) {
        // The path cannot be followed any more (a folder on the way made unsearchable):
        // that alone is no sign of a replaced save, and the open folder's own listing tells.
        const int error = errno;
        if (ListedIn(file.folder, file.name, opened)) return;
        errors::Raise(kAccessError, where,
                      "cannot check that " + file.path +
                          " is still the file that was loaded: " + Words(error) + outcome);
    }
    if (afterStore)
        errors::Raise(kAccessError, where,
                      file.path +
                          " was replaced or deleted during the store: the values went to the "
                          "file that had that name before" +
                          outcome);
    errors::Raise(
        kAccessError, where,
        file.path + " is no longer the file that was loaded (replaced or deleted)" + outcome);
}

// Reads `count` bytes at `offset`; false with errno on a failure.
bool ReadAt(int fd, std::uint8_t* bytes, std::size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t got = Retrying([&] { return pread(fd, bytes, count, offset); });
        if (got < 0) return false;
        if (got == 0) break;  // shorter than it was a moment ago: the rest stays 0
        bytes += got;
        count -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

bool WriteWhole(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            Retrying([&] { return write(fd, bytes.data() + done, bytes.size() - done); });
        if (put < 0) return false;
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// `bytes` as the file `name` in `folder`, with `mode`, flushed to disk: created anew, an
// old one of that name (left by a run that ended in the middle) replaced. 0, or the errno
// of the failure, with nothing left behind.
int WriteFlushed(int folder, const std::string& name, const std::vector<std::uint8_t>& bytes,
                 mode_t mode) {
    const auto create = [&] {
        return OpenAt(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    };
    int fd = create();
    if (fd < 0 && errno == EEXIST && unlinkat(folder, name.c_str(), 0) == 0) fd = create();
    if (fd < 0) return errno;
    const bool written =
        fchmod(fd, mode) == 0 && WriteWhole(fd, bytes) && Retrying([&] { return fsync(fd); }) == 0;
    int error = written ? 0 : errno;
    if (close(fd) != 0 && errno != EINTR && error == 0) error = errno;
    if (error != 0) unlinkat(folder, name.c_str(), 0);
    return error;
}

// The save as it is on disk at the store, read once: the check that nobody changed it and
// the backup both look at this.
struct OnDisk {
    std::vector<std::uint8_t> bytes;
    mode_t mode = 0;  // its permission bits
};

OnDisk ReadAsItIsNow(SaveFile& file, std::source_location where) {
    OnDisk now;
    struct stat info = {};
    bool read = fstat(file.fd, &info) == 0;
    if (read) {
        now.mode = info.st_mode & 0777;
        now.bytes.assign(static_cast<std::size_t>(info.st_size), 0);
        read = ReadAt(file.fd, now.bytes.data(), now.bytes.size(), 0);
    }
    if (!read) {
        const int error = errno;
        errors::Raise(TransferError(file, error), where,
                      "cannot read " + file.path + " again before the store: " + Words(error) +
                          "; nothing was written");
    }
    return now;
}

// Raised unless the sixteen bytes are still those the load read and the file is no
// shorter: a game that saved meanwhile rewrites the file in place, and storing over it
// would leave a mix of its values and the editor's.
void CheckUnchanged(const SaveFile& file, const OnDisk& now, std::source_location where) {
    bool same = static_cast<off_t>(now.bytes.size()) >= file.loadedSize;
    for (std::size_t i = 0; same && i < kSaveValues.size(); ++i) {
        const auto offset = static_cast<std::size_t>(kSaveValues[i].position - 1);
        same = (offset < now.bytes.size() ? now.bytes[offset] : 0) == file.loaded[i];
    }
    if (!same)
        errors::Raise(kPermissionDenied, where,
                      file.path + " changed on disk since it was loaded; nothing was written");
}

// The save as it is on disk now, copied to its backup: written under a name of its own in
// the same folder, flushed, and renamed over the old backup, so that an old backup is
// replaced only by a complete new one; then the folder is flushed too.
void WriteBackup(const SaveFile& file, const OnDisk& now, std::source_location where) {
    const std::string backupName = BackupName(file.name);
    const std::string temporary = "." + backupName + "." + std::to_string(getpid());
    int error = WriteFlushed(file.folder, temporary, now.bytes, now.mode);
    if (error == 0 &&
        renameat(file.folder, temporary.c_str(), file.folder, backupName.c_str()) != 0) {
        error = errno;
        unlinkat(file.folder, temporary.c_str(), 0);
    }
    // A folder open only for paths (it could not be read) cannot be flushed: the rename is
    // then as durable as the file system makes it by itself.
    if (error == 0 && Retrying([&] { return fsync(file.folder); }) != 0 && errno != EBADF)
        error = errno;
    if (error != 0)
        errors::Raise(TransferError(file, error), where,
                      "cannot write the backup " + BackupName(file.path) + ": " + Words(error) +
                          "; the save was not changed");
}

}  // namespace

std::string BackupName(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > start;
    const std::string_view extension =
        hasExtension ? std::string_view(name).substr(dot + 1) : std::string_view();
    const std::string_view letters =
        hasExtension ? extension : std::string_view(name).substr(start);
    const auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
    const auto lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
    const bool capitals =
        std::ranges::any_of(letters, upper) && std::ranges::none_of(letters, lower);
    const char* bak = capitals ? "BAK" : "bak";
    const bool isBackup = extension.size() == 3 &&
                          std::equal(extension.begin(), extension.end(), "bak", [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) == b;
                          });
    // A backup never takes the save's own name: a save named *.bak keeps its whole name.
    if (hasExtension && !isBackup) return name.substr(0, dot + 1) + bak;
    return name + "." + bak;
}

void OpenSaveFile(SaveFile& file, std::source_location where) {
    Place place = FindPlace(file.requested, where);
    // From here on the folder is the file's: CloseSaveFile closes it, after an error too.
    file.folder = place.folder;
    file.name = place.name;
    file.path = place.path;
    file.absolutePath = FromRoot(place.path);
    int firstRefusal = 0;
    int mode = O_RDWR;
    int fd = -1;
    if (LookBeforeOpening(place, where)) {
        fd = OpenInFirstMode(place.folder, place.name, firstRefusal, mode);
    } else {
        errno = ENOENT;
    }
    if (fd < 0 && errno == ENOENT && firstRefusal == 0) {
        if (place.named)
            errors::Raise(kFileNotFound, where,
                          place.path + " does not exist; nothing was created");
        // Created for reading and writing and kept open: its mode bits (a umask that takes
        // every right away, say) decide nothing for this run.
        fd = OpenAt(place.folder, place.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (fd < 0) {
            const int error = errno;
            errors::Raise(CreateError(error), where,
                          "cannot create " + place.path + ": " + Words(error));
        }
    }
    if (fd < 0) {
        const int error = errno;
        errors::Raise(IsRefusal(error) ? RefusalError(error) : OpenError(error), where,
                      error == EISDIR ? place.path + " is not an ordinary file"
                                      : "cannot open " + place.path + ": " + Words(error));
    }
    fd = AboveStandardStreams(fd);
    if (fd < 0)
        errors::Raise(kAccessError, where, "cannot open " + place.path + ": no file handle left");
    if (LockedElsewhere(fd, mode != O_RDONLY)) {
        close(fd);
        errors::Raise(kPermissionDenied, where, place.path + " is open in another editor");
    }
    file.fd = fd;
    file.readOnly = mode == O_RDONLY;
    // A file opened for reading only because its medium is write-protected says so when
    // it is written.
    file.writeRefusal =
        firstRefusal == EROFS || firstRefusal == ETXTBSY ? kPermissionDenied : kAccessError;
}

std::uint8_t ReadSaveByte(SaveFile& file, std::int32_t position, std::source_location where) {
    if (file.fd < 0) errors::Raise(kBadFileNumber, where);
    if (position < 1) errors::Raise(kBadRecordNumber, where);
    std::uint8_t byte = 0;
    const ssize_t got = Retrying([&] { return pread(file.fd, &byte, 1, position - 1); });
    if (got < 0) {
        const int error = errno;
        // A save that could be opened for writing only cannot be read.
        RaiseTransfer(file, TransferError(file, error), where,
                      "cannot read " + file.path + ": " +
                          (error == EBADF ? "it could only be opened for writing" : Words(error)));
    }
    return got == 1 ? byte : 0;
}

void WriteSaveByte(SaveFile& file, std::int32_t position, std::int16_t value,
                   std::source_location where) {
    if (file.fd < 0) errors::Raise(kBadFileNumber, where);
    if (position < 1) errors::Raise(kBadRecordNumber, where);
    if (value < 0 || value > 255) errors::Raise(kIllegalFunctionCall, where);
    const auto byte = static_cast<std::uint8_t>(value);
    const ssize_t written = Retrying([&] { return pwrite(file.fd, &byte, 1, position - 1); });
    if (written != 1) {
        const int error = written < 0 ? errno : ENOSPC;
        RaiseTransfer(
            file, TransferError(file, error), where,
            "cannot write to " + file.path + ": " + Words(error) + AfterPartialStore(file));
    }
}

void LoadSaveRecord(SaveFile& file, SaveRecord& record) {
    for (std::size_t i = 0; i < kSaveValues.size(); ++i) {
        const SaveValue& value = kSaveValues[i];
        file.loaded[i] = ReadSaveByte(file, value.position);
        FieldOf(record, value) = LoadedValue(value.kind, file.loaded[i]);
    }
    struct stat info = {};
    if (fstat(file.fd, &info) == 0) file.loadedSize = info.st_size;
}

void StoreSaveRecord(SaveFile& file, const SaveRecord& record) {
    const std::source_location here = std::source_location::current();
    host::HoldEndSignals();
    if (file.fd >= 0) {
        CheckStillNamed(file, false, here);
        const OnDisk now = ReadAsItIsNow(file, here);
        CheckUnchanged(file, now, here);
        // Nothing can be stored through a file opened for reading only: no backup either.
        if (file.readOnly)
            errors::Raise(file.writeRefusal, here,
                          "cannot write to " + file.path + ": it could only be opened for reading");
        if (file.backup) WriteBackup(file, now, here);
    }
    for (const SaveValue& value : kSaveValues)
        WriteSaveByte(file, value.position, StoredValue(value.kind, FieldOf(record, value)));
    // A full disk or a failing device may only show here: "Y" must not look like success
    // while the bytes are not safe.
    if (Retrying([&] { return fsync(file.fd); }) != 0) {
        const int error = errno;
        RaiseTransfer(file, FlushError(file, error), here,
                      "cannot make the changes to " + file.path + " safe on disk: " + Words(error) +
                          AfterPartialStore(file));
    }
    // Replaced while it was written (each write a round trip on a network file system):
    // the values are in the file that had the name before, which nothing can mend now.
    CheckStillNamed(file, true, here);
}

void CloseSaveFile(SaveFile& file, std::source_location where) {
    if (file.folder >= 0) {
        close(file.folder);
        file.folder = -1;
    }
    if (file.fd < 0) return;
    const int fd = file.fd;
    file.fd = -1;
    if (close(fd) < 0 && errno != EINTR) {
        const int error = errno;
        RaiseTransfer(file, TransferError(file, error), where,
                      "cannot close " + file.path + ": " + Words(error));
    }
}

}  // namespace save
