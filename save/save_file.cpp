#include "save/save_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "errors/error_codes.h"
#include "errors/run_time_error.h"
#include "host/signals.h"
#include "host/system_calls.h"

namespace save {
namespace {

using namespace errors;  // the error numbers
using host::Retrying;

// errno is read here and nowhere else: each failing call below hands it straight to one
// of these tables.

// The file could not be created.
std::uint16_t CreateError(int error) {
    switch (error) {
        case ENOENT:
            return kPathNotFound;  // the current directory is gone
        case ENOSPC:
        case EDQUOT:
            return kTooManyFiles;  // the directory can take no further entry
        case EROFS:
            return kPermissionDenied;  // a write-protected medium, as for every operation
        default:
            // EEXIST among them: the name is a link that leads nowhere (or was made
            // meanwhile), and nothing is ever created through a link.
            return kAccessError;
    }
}

// An open that failed for a reason other than a refusal of access. Only a failing device
// is a device error; any other refusal (no file handle left, a symlink loop, a socket or
// a device node, which are no ordinary files) is an access error.
std::uint16_t OpenError(int error) {
    switch (error) {
        case ENOENT:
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

// A positioned read or write, or the close, failed.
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

// Disk full closes the file before the report.
[[noreturn]] void RaiseTransfer(SaveFile& file, int error, std::source_location where) {
    const std::uint16_t code = TransferError(file, error);
    if (code == kDiskFull) {
        close(file.fd);
        file.fd = -1;
    }
    errors::Raise(code, where);
}

int OpenRetrying(const char* name, int flags) {
    return Retrying([&] { return open(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
}

// The first existing name of kSaveNames, else the first one.
const char* ChooseName() {
    for (const char* name : kSaveNames) {
        struct stat info {};
        if (stat(name, &info) == 0) return name;
    }
    return kSaveNames[0];
}

// Read and write, else write only, else read only, where access is refused. Returns the
// descriptor, or -1 with errno set by the last attempt. Only an ordinary file is kept: a
// directory, a FIFO or a device is closed again at once, unread, as refused in every mode
// (EISDIR stands for them all).
int OpenInFirstMode(const char* name, int& firstRefusal) {
    firstRefusal = 0;
    for (int mode : {O_RDWR, O_WRONLY, O_RDONLY}) {
        int fd = OpenRetrying(name, mode);
        if (fd >= 0) {
            struct stat info {};
            if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
                close(fd);
                errno = EISDIR;
                return -1;
            }
            return fd;
        }
        if (!IsRefusal(errno)) return -1;
        if (firstRefusal == 0) firstRefusal = errno;
    }
    return -1;
}

// The descriptor moved above the standard ones, should one of them have been free; -1
// when no descriptor is left.
int AboveStandardStreams(int fd) {
    if (fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// Whether another program (a second editor) holds the file's lock. A file system that
// cannot lock answers otherwise, and the file is then used without a lock.
bool LockedElsewhere(int fd) {
    return Retrying([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0 && errno == EWOULDBLOCK;
}

// Whether the name still leads to the file that is open: not deleted, not replaced by
// another file (a save written anew and renamed over it).
bool StillNamed(const SaveFile& file) {
    struct stat opened {};
    struct stat named {};
    return fstat(file.fd, &opened) == 0 && opened.st_nlink > 0 && stat(file.name, &named) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace

void OpenSaveFile(SaveFile& file, std::source_location where) {
    const char* name = ChooseName();
    int firstRefusal = 0;
    int fd = OpenInFirstMode(name, firstRefusal);
    if (fd < 0 && errno == ENOENT && firstRefusal == 0) {
        const int created = Retrying(
            [&] { return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666); });
        if (created < 0) errors::Raise(CreateError(errno), where);
        close(created);
        fd = OpenInFirstMode(name, firstRefusal);
        if (fd < 0 && errno == ENOENT && firstRefusal == 0) errors::Raise(kFileNotFound, where);
    }
    if (fd < 0) {
        const int error = errno;
        errors::Raise(IsRefusal(error) ? RefusalError(error) : OpenError(error), where);
    }
    fd = AboveStandardStreams(fd);
    if (fd < 0) errors::Raise(kAccessError, where);  // no file handle left
    if (LockedElsewhere(fd)) {
        close(fd);
        errors::Raise(kPermissionDenied, where);  // a sharing conflict
    }
    file.fd = fd;
    file.name = name;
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
    if (got < 0) RaiseTransfer(file, errno, where);
    return got == 1 ? byte : 0;
}

void WriteSaveByte(SaveFile& file, std::int32_t position, std::int16_t value,
                   std::source_location where) {
    if (file.fd < 0) errors::Raise(kBadFileNumber, where);
    if (position < 1) errors::Raise(kBadRecordNumber, where);
    if (value < 0 || value > 255) errors::Raise(kIllegalFunctionCall, where);
    const auto byte = static_cast<std::uint8_t>(value);
    const ssize_t written = Retrying([&] { return pwrite(file.fd, &byte, 1, position - 1); });
    if (written < 0) RaiseTransfer(file, errno, where);
    if (written != 1) RaiseTransfer(file, ENOSPC, where);
}

void LoadSaveRecord(SaveFile& file, SaveRecord& record) {
    for (std::size_t i = 0; i < record.itemCount.size(); ++i) {
        const std::int16_t byte =
            ReadSaveByte(file, kFirstItemPosition + static_cast<std::int32_t>(i));
        record.itemCount[i] = std::min(byte, kMaxItemCount);
    }
    for (std::size_t i = 0; i < record.partySlot.size(); ++i) {
        const std::int16_t byte =
            ReadSaveByte(file, kFirstPartyPosition + static_cast<std::int32_t>(i));
        record.partySlot[i] = std::min(byte, kMaxPartySlot);
    }
    for (std::size_t i = 0; i < record.characterLevel.size(); ++i) {
        const std::int16_t byte =
            ReadSaveByte(file, kFirstLevelPosition + static_cast<std::int32_t>(i));
        record.characterLevel[i] = static_cast<std::int16_t>(byte + 1);
    }
}

void StoreSaveRecord(SaveFile& file, const SaveRecord& record) {
    host::HoldEndSignals();
    if (file.fd >= 0 && !StillNamed(file))
        errors::Raise(kAccessError, std::source_location::current());
    for (std::size_t i = 0; i < record.itemCount.size(); ++i)
        WriteSaveByte(file, kFirstItemPosition + static_cast<std::int32_t>(i), record.itemCount[i]);
    for (std::size_t i = 0; i < record.partySlot.size(); ++i)
        WriteSaveByte(file, kFirstPartyPosition + static_cast<std::int32_t>(i),
                      record.partySlot[i]);
    for (std::size_t i = 0; i < record.characterLevel.size(); ++i)
        WriteSaveByte(file, kFirstLevelPosition + static_cast<std::int32_t>(i),
                      static_cast<std::int16_t>(record.characterLevel[i] - 1));
    // A full disk or a failing device may only show here; "Y" must not look like success
    // while the bytes are not safe. A special file that cannot be synchronised is no failure.
    const int synced = Retrying([&] { return fsync(file.fd); });
    if (synced < 0 && errno != EINVAL && errno != EROFS)
        RaiseTransfer(file, errno, std::source_location::current());
}

void CloseSaveFile(SaveFile& file, std::source_location where) {
    if (file.fd < 0) return;
    const int fd = file.fd;
    file.fd = -1;
    if (close(fd) < 0 && errno != EINTR) RaiseTransfer(file, errno, where);
}

}  // namespace save
