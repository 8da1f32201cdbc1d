#include "save/save_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "errors/error_codes.h"
#include "errors/run_time_error.h"
#include "host/file_access.h"

namespace save {
namespace {

static_assert(std::is_same_v<host::Handle, decltype(SaveFile::handle)> &&
              kNoFile == host::kNoHandle);

using namespace errors;  // the error numbers

// errno is read here and nowhere else: each failing call below hands it straight to one
// of these tables, and to the words of the line that says why.

// The file could not be created.
std::uint16_t CreateError(int error) {
    switch (error) {
        case ENOENT:
            return kPathNotFound;  // the folder is gone
        case ENOSPC:
        case host::kQuotaExceeded:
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
        case host::kQuotaExceeded:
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
    return host::ErrorWords(error);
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
        host::Close(file.handle);
        file.handle = host::kNoHandle;
    }
    errors::Raise(code, where, std::move(reason));
}

// Where the save is: its folder, open, and its name there.
struct Place {
    host::Handle folder = host::kNoHandle;
    std::string name;
    std::string path;    // as the user named it
    bool named = false;  // the user named the file itself, which must then exist
};

// The folder part and the name part of a path to a file.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const std::size_t slash = path.find_last_of(host::kPathSeparators);
    if (slash == std::string::npos) return {".", path};
    // The root keeps its separator, and so does the root of a drive (C:\ on Windows).
    const bool root = slash == 0 || path[slash - 1] == ':';
    return {path.substr(0, root ? slash + 1 : slash), path.substr(slash + 1)};
}

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    return host::kPathSeparators.find(folder.back()) != std::string_view::npos
               ? folder + name
               : folder + host::kPathSeparators.front() + name;
}

// The first existing name of kSaveNames in `folder`, else the first one.
std::string ChooseName(host::Handle folder) {
    for (const char* name : kSaveNames) {
        host::NameFacts facts;
        if (host::LookAtName(folder, name, facts) == 0 && facts.present &&
            facts.target != host::Kind::Missing)
            return name;
    }
    return kSaveNames[0];
}

Place FindPlace(const std::string& requested, std::source_location where) {
    Place place;
    std::string folderPath = ".";
    if (!requested.empty()) {
        host::Kind kind = host::Kind::Missing;
        if (const int error = host::KindOfPath(requested, kind); error != 0)
            errors::Raise(OpenError(error), where,
                          "cannot reach " + requested + ": " + Words(error));
        if (kind == host::Kind::Missing)
            errors::Raise(kFileNotFound, where, requested + " does not exist; nothing was created");
        if (kind == host::Kind::Folder) {
            folderPath = requested;
        } else {
            place.named = true;
            std::tie(folderPath, place.name) = SplitPath(requested);
            place.path = requested;
        }
    }
    if (const int error = host::OpenFolder(folderPath, place.folder); error != 0) {
        const std::string shown = requested.empty() ? "the current folder" : folderPath;
        errors::Raise(OpenError(error), where, "cannot open " + shown + ": " + Words(error));
    }
    if (!place.named) {
        place.name = ChooseName(place.folder);
        place.path = requested.empty() ? place.name : Joined(requested, place.name);
    }
    return place;
}

// What stands under the save's name, refused before it is opened where it is no save:
// opening some devices has effects of its own (a tape rewinds, a serial line raises DTR).
// Returns whether there is anything at all.
bool LookBeforeOpening(const Place& place, std::source_location where) {
    host::NameFacts facts;
    if (const int error = host::LookAtName(place.folder, place.name, facts); error != 0)
        errors::Raise(OpenError(error), where,
                      "cannot look at " + place.path + ": " + Words(error));
    if (!facts.present) return false;
    if (!facts.trustedLink)
        errors::Raise(kAccessError, where,
                      place.path + " is a symbolic link owned by another user (uid " +
                          std::to_string(facts.linkOwner) + "), which is not followed");
    if (facts.targetError != 0)
        errors::Raise(OpenError(facts.targetError), where,
                      "cannot open " + place.path + ": " + Words(facts.targetError));
    if (facts.target == host::Kind::Missing)
        errors::Raise(
            place.named ? kFileNotFound : kAccessError, where,
            place.path + " is a link that leads nowhere; nothing is created through a link");
    if (facts.target != host::Kind::File)
        errors::Raise(RefusalError(EISDIR), where, place.path + " is not an ordinary file");
    return true;
}

// The access the save is opened with.
struct Opened {
    host::Handle file = host::kNoHandle;
    host::Access access = host::Access::ReadWrite;
    int error = 0;         // of the last attempt, when none succeeded
    int firstRefusal = 0;  // the first refusal of access, 0 when none came
};

// Read and write, else write only, else read only, where access is refused.
Opened OpenInFirstMode(const Place& place) {
    Opened opened;
    for (const host::Access access :
         {host::Access::ReadWrite, host::Access::WriteOnly, host::Access::ReadOnly}) {
        opened.error = host::OpenFile(place.folder, place.name, access, opened.file);
        if (opened.error == 0) {
            opened.access = access;
            return opened;
        }
        if (!IsRefusal(opened.error)) return opened;
        if (opened.firstRefusal == 0) opened.firstRefusal = opened.error;
    }
    return opened;
}

// Raised (75) unless the name still leads to the file that is open: not deleted, not
// replaced by another file (a save written anew and renamed over it), nor its folder by
// another. `afterStore`: the bytes are written already, and the words say where they went.
void CheckStillNamed(const SaveFile& file, bool afterStore, std::source_location where) {
    const std::string outcome = afterStore ? AfterPartialStore(file) : "; nothing was written";
    host::Naming naming = host::Naming::Replaced;
    int pathError = 0;
    if (const int error = host::StillNamed(file.handle, file.folder, file.name, file.absolutePath,
                                           naming, pathError);
        error != 0)
        errors::Raise(TransferError(file, error), where,
                      "cannot look at " + file.path + ": " + Words(error) + outcome);
    switch (naming) {
        case host::Naming::Same:
            return;
        case host::Naming::Unknown:
            errors::Raise(kAccessError, where,
                          "cannot check that " + file.path +
                              " is still the file that was loaded: " + Words(pathError) + outcome);
        case host::Naming::Replaced:
            break;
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

// The save as it is on disk at the store, read once: the check that nobody changed it and
// the backup both look at this.
struct OnDisk {
    std::vector<std::uint8_t> bytes;
    unsigned mode = 0;  // its permission bits
};

OnDisk ReadAsItIsNow(SaveFile& file, std::source_location where) {
    OnDisk now;
    host::FileFacts facts;
    int error = host::LookAtFile(file.handle, facts);
    if (error == 0) {
        now.mode = facts.mode;
        now.bytes.assign(static_cast<std::size_t>(facts.size), 0);
        std::size_t got = 0;  // shorter than it was a moment ago: the rest stays 0
        error = host::ReadAt(file.handle, now.bytes, 0, got);
    }
    if (error != 0)
        errors::Raise(TransferError(file, error), where,
                      "cannot read " + file.path + " again before the store: " + Words(error) +
                          "; nothing was written");
    return now;
}

// Raised unless the sixteen bytes are still those the load read and the file is no
// shorter: a game that saved meanwhile rewrites the file in place, and storing over it
// would leave a mix of its values and the editor's.
void CheckUnchanged(const SaveFile& file, const OnDisk& now, std::source_location where) {
    bool same = static_cast<std::int64_t>(now.bytes.size()) >= file.loadedSize;
    for (std::size_t i = 0; same && i < kSaveValues.size(); ++i) {
        const auto offset = static_cast<std::size_t>(kSaveValues[i].position - 1);
        same = (offset < now.bytes.size() ? now.bytes[offset] : 0) == file.loaded[i];
    }
    if (!same)
        errors::Raise(kPermissionDenied, where,
                      file.path + " changed on disk since it was loaded; nothing was written");
}

// The save as it is on disk now, copied to its backup beside it, so that an old backup
// is replaced only by a complete new one.
void WriteBackup(const SaveFile& file, const OnDisk& now, std::source_location where) {
    if (const int error =
            host::ReplaceWithCopy(file.folder, BackupName(file.name), now.bytes, now.mode);
        error != 0)
        errors::Raise(TransferError(file, error), where,
                      "cannot write the backup " + BackupName(file.path) + ": " + Words(error) +
                          "; the save was not changed");
}

}  // namespace

std::string BackupName(const std::string& name) {
    const std::size_t slash = name.find_last_of(host::kPathSeparators);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > start;
    const std::string_view extension =
        hasExtension ? std::string_view(name).substr(dot + 1) : std::string_view();
    const std::string_view letters =
        hasExtension ? extension : std::string_view(name).substr(start);
    // A loop, not std::ranges' algorithms, which the web edition's library lacks.
    bool anyUpper = false;
    bool anyLower = false;
    for (const char c : letters) {
        anyUpper = anyUpper || std::isupper(static_cast<unsigned char>(c)) != 0;
        anyLower = anyLower || std::islower(static_cast<unsigned char>(c)) != 0;
    }
    const bool capitals = anyUpper && !anyLower;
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
    file.absolutePath = host::PathFromRoot(place.path);
    Opened opened;
    if (LookBeforeOpening(place, where)) {
        opened = OpenInFirstMode(place);
    } else {
        opened.error = ENOENT;
    }
    if (opened.error == ENOENT && opened.firstRefusal == 0) {
        if (place.named || !file.create)
            errors::Raise(kFileNotFound, where,
                          place.path + " does not exist; nothing was created");
        // Created for reading and writing and kept open: its mode bits (a umask that takes
        // every right away, say) decide nothing for this run.
        opened.error = host::CreateFile(place.folder, place.name, opened.file);
        if (opened.error != 0)
            errors::Raise(CreateError(opened.error), where,
                          "cannot create " + place.path + ": " + Words(opened.error));
    }
    if (opened.error != 0) {
        const int error = opened.error;
        errors::Raise(IsRefusal(error) ? RefusalError(error) : OpenError(error), where,
                      error == EISDIR ? place.path + " is not an ordinary file"
                                      : "cannot open " + place.path + ": " + Words(error));
    }
    const bool canWrite = opened.access != host::Access::ReadOnly;
    if (host::LockedElsewhere(opened.file, canWrite)) {
        host::Close(opened.file);
        errors::Raise(kPermissionDenied, where, place.path + " is open in another editor");
    }
    file.handle = opened.file;
    file.readOnly = !canWrite;
    // A file opened for reading only because its medium is write-protected says so when
    // it is written.
    file.writeRefusal = opened.firstRefusal == EROFS || opened.firstRefusal == ETXTBSY
                            ? kPermissionDenied
                            : kAccessError;
}

std::uint8_t ReadSaveByte(SaveFile& file, std::int32_t position, std::source_location where) {
    if (file.handle == host::kNoHandle) errors::Raise(kBadFileNumber, where);
    if (position < 1) errors::Raise(kBadRecordNumber, where);
    std::array<std::uint8_t, 1> byte{};
    std::size_t got = 0;
    if (const int error = host::ReadAt(file.handle, byte, position - 1, got); error != 0) {
        // A save that could be opened for writing only cannot be read.
        RaiseTransfer(file, TransferError(file, error), where,
                      "cannot read " + file.path + ": " +
                          (error == EBADF ? "it could only be opened for writing" : Words(error)));
    }
    return got == 1 ? byte[0] : 0;
}

void WriteSaveByte(SaveFile& file, std::int32_t position, std::int16_t value,
                   std::source_location where) {
    if (file.handle == host::kNoHandle) errors::Raise(kBadFileNumber, where);
    if (position < 1) errors::Raise(kBadRecordNumber, where);
    if (value < 0 || value > 255) errors::Raise(kIllegalFunctionCall, where);
    const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(value)};
    if (const int error = host::WriteAt(file.handle, byte, position - 1); error != 0)
        RaiseTransfer(
            file, TransferError(file, error), where,
            "cannot write to " + file.path + ": " + Words(error) + AfterPartialStore(file));
}

void LoadSaveRecord(SaveFile& file, SaveRecord& record) {
    for (std::size_t i = 0; i < kSaveValues.size(); ++i) {
        const SaveValue& value = kSaveValues[i];
        file.loaded[i] = ReadSaveByte(file, value.position);
        FieldOf(record, value) = LoadedValue(value.kind, file.loaded[i]);
    }
    host::FileFacts facts;
    if (host::LookAtFile(file.handle, facts) == 0) file.loadedSize = facts.size;
}

void StoreSaveRecord(SaveFile& file, const SaveRecord& record, const ValueSet& which) {
    const std::source_location here = std::source_location::current();
    if (file.handle != host::kNoHandle) {
        CheckStillNamed(file, false, here);
        const OnDisk now = ReadAsItIsNow(file, here);
        CheckUnchanged(file, now, here);
        // Nothing can be stored through a file opened for reading only: no backup either.
        if (file.readOnly)
            errors::Raise(file.writeRefusal, here,
                          "cannot write to " + file.path + ": it could only be opened for reading");
        if (file.backup) WriteBackup(file, now, here);
    }
    for (std::size_t i = 0; i < kSaveValues.size(); ++i)
        if (which[i])
            WriteSaveByte(file, kSaveValues[i].position,
                          StoredValue(kSaveValues[i].kind, FieldOf(record, kSaveValues[i])));
    // A full disk or a failing device may only show here: "Y" must not look like success
    // while the bytes are not safe.
    if (const int error = host::Flush(file.handle); error != 0)
        RaiseTransfer(file, FlushError(file, error), here,
                      "cannot make the changes to " + file.path + " safe on disk: " + Words(error) +
                          AfterPartialStore(file));
    // Replaced while it was written (each write a round trip on a network file system):
    // the values are in the file that had the name before, which nothing can mend now.
    CheckStillNamed(file, true, here);
}

void CloseSaveFile(SaveFile& file, std::source_location where) {
    if (file.folder != host::kNoHandle) {
        host::Close(file.folder);
        file.folder = host::kNoHandle;
    }
    if (file.handle == host::kNoHandle) return;
    const host::Handle handle = file.handle;
    file.handle = host::kNoHandle;
    if (const int error = host::Close(handle); error != 0)
        RaiseTransfer(file, TransferError(file, error), where,
                      "cannot close " + file.path + ": " + Words(error));
}

}  // namespace save
