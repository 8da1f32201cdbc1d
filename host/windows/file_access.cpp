// The save's file access through the Win32 file API. The save is opened with every share
// mode, so that the game and the emulator go on reading, writing and renaming it while
// the editor has it open; the second editor's lock is a byte-range lock far past the end
// of any save, since a lock on the save's own bytes would block the emulator's reads.

#include <windows.h>
// windows.h names CreateFileA so; the host's own CreateFile is another function.
#undef CreateFile

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "host/file_access.h"
#include "host/windows/handles.h"

namespace host {
namespace {

// The byte locked against a second editor: far beyond any save, where no read or write of
// the game's ever comes (Windows locks bytes past the end of a file).
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0x00000000;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE ToHandle(Handle handle) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a Handle is a HANDLE's value
    return reinterpret_cast<HANDLE>(handle);
}

Handle FromHandle(HANDLE handle) {
    return reinterpret_cast<Handle>(handle);
}

int Failed() {
    return windows::ErrnoOf(GetLastError());
}

// A folder's handle stands for the path it was opened by: Windows opens no file relative
// to a folder's handle (outside its native API), so every name is joined to that path.
std::map<Handle, std::string>& FolderPaths() {
    static std::map<Handle, std::string> paths;
    return paths;
}

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    const char last = folder.back();
    return last == '\\' || last == '/' || last == ':' ? folder + name : folder + "\\" + name;
}

std::string PathIn(Handle folder, const std::string& name) {
    const auto found = FolderPaths().find(folder);
    return Joined(found == FolderPaths().end() ? std::string() : found->second, name);
}

Kind KindOfAttributes(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::Folder : Kind::File;
}

// What a handle stands for: an ordinary file on a disk, a folder, or anything else (a
// device such as NUL or COM1, a pipe).
Kind KindOfHandle(HANDLE handle) {
    if (GetFileType(handle) != FILE_TYPE_DISK) return Kind::Other;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0) return Kind::Other;
    return KindOfAttributes(info.dwFileAttributes);
}

// Opens `path` to look at it alone, links followed, folders too.
HANDLE OpenToLook(const std::string& path) {
    return ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED at{};
    const auto position = static_cast<std::uint64_t>(offset);
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    return at;
}

int WriteWhole(HANDLE file, std::span<const std::uint8_t> bytes, std::int64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED at = At(offset + static_cast<std::int64_t>(done));
        DWORD put = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (WriteFile(file, bytes.data() + done, size, &put, &at) == 0) return Failed();
        if (put == 0) return ENOSPC;
        done += put;
    }
    return 0;
}

}  // namespace

std::string ErrorWords(int error) {
    // The numbers that stand for Windows' own errors and that the C runtime has no words
    // for (it says "Unknown error").
    switch (error) {
        case ETXTBSY:
            return "The file is in use by another program";
        case EROFS:
            return "The medium is write-protected";
        default:
            return std::strerror(error);
    }
}

int KindOfPath(const std::string& path, Kind& kind) {
    const HANDLE handle = OpenToLook(path);
    if (handle == INVALID_HANDLE_VALUE) {
        const int error = Failed();
        if (error != ENOENT) return error;
        kind = Kind::Missing;
        return 0;
    }
    kind = KindOfHandle(handle);
    CloseHandle(handle);
    return 0;
}

int OpenFolder(const std::string& path, Handle& folder) {
    const HANDLE handle = ::CreateFileA(path.c_str(), FILE_LIST_DIRECTORY, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Failed();
    if (KindOfHandle(handle) != Kind::Folder) {
        CloseHandle(handle);
        return ENOTDIR;
    }
    folder = FromHandle(handle);
    FolderPaths()[folder] = path;
    return 0;
}

int LookAtName(Handle folder, const std::string& name, NameFacts& facts) {
    const std::string path = PathIn(folder, name);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const int error = Failed();
        if (error != ENOENT) return error;
        facts = NameFacts{};
        return 0;
    }
    NameFacts found;
    found.present = true;
    // A symbolic link or a junction is followed: Windows lets only an administrator (or a
    // developer) make one.
    found.trustedLink = true;
    const HANDLE target = OpenToLook(path);
    if (target != INVALID_HANDLE_VALUE) {
        found.target = KindOfHandle(target);
        CloseHandle(target);
    } else if (const int error = Failed(); error != ENOENT) {
        found.targetError = error;
    }
    facts = found;
    return 0;
}

int OpenFile(Handle folder, const std::string& name, Access access, Handle& file) {
    const DWORD rights = access == Access::ReadWrite   ? GENERIC_READ | GENERIC_WRITE
                         : access == Access::WriteOnly ? GENERIC_WRITE
                                                       : GENERIC_READ;
    const HANDLE handle = ::CreateFileA(PathIn(folder, name).c_str(), rights, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Failed();
    if (KindOfHandle(handle) != Kind::File) {
        CloseHandle(handle);
        return EISDIR;
    }
    file = FromHandle(handle);
    return 0;
}

int CreateFile(Handle folder, const std::string& name, Handle& file) {
    const HANDLE handle =
        ::CreateFileA(PathIn(folder, name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Failed();
    file = FromHandle(handle);
    return 0;
}

int Close(Handle handle) {
    FolderPaths().erase(handle);
    return CloseHandle(ToHandle(handle)) != 0 ? 0 : Failed();
}

bool LockedElsewhere(Handle file, bool canWrite) {
    const HANDLE handle = ToHandle(file);
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    if (canWrite) {
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
            0)
            return false;
        // A file system that cannot lock: used without one.
        return GetLastError() == ERROR_LOCK_VIOLATION;
    }
    // A reader takes none: it asks whether a writer's lock is there, by a shared lock of
    // the same byte that it gives back at once.
    if (LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0) {
        OVERLAPPED again = at;
        UnlockFileEx(handle, 0, 1, 0, &again);
        return false;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION;
}

std::string PathFromRoot(const std::string& path) {
    std::string full(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return "";
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

int LookAtFile(Handle file, FileFacts& facts) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(ToHandle(file), &info) == 0) return Failed();
    const std::int64_t size =
        (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Windows has one permission bit of its own: read-only.
    const unsigned mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444u : 0666u;
    facts = {size, mode};
    return 0;
}

int ReadAt(Handle file, std::span<std::uint8_t> bytes, std::int64_t offset, std::size_t& got) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED at = At(offset + static_cast<std::int64_t>(done));
        DWORD read = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (ReadFile(ToHandle(file), bytes.data() + done, size, &read, &at) == 0) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return Failed();
        }
        if (read == 0) break;
        done += read;
    }
    got = done;
    return 0;
}

int WriteAt(Handle file, std::span<const std::uint8_t> bytes, std::int64_t offset) {
    return WriteWhole(ToHandle(file), bytes, offset);
}

int Flush(Handle file) {
    return FlushFileBuffers(ToHandle(file)) != 0 ? 0 : Failed();
}

int ReplaceWithCopy(Handle folder, const std::string& name, std::span<const std::uint8_t> bytes,
                    unsigned /*mode*/) {
    // The save's read-only bit is not given to the backup: the next store could not
    // replace it.
    const std::string target = PathIn(folder, name);
    const std::string temporary =
        PathIn(folder, "." + name + "." + std::to_string(GetCurrentProcessId()));
    const HANDLE copy = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (copy == INVALID_HANDLE_VALUE) return Failed();
    int error = WriteWhole(copy, bytes, 0);
    if (error == 0 && FlushFileBuffers(copy) == 0) error = Failed();
    if (CloseHandle(copy) == 0 && error == 0) error = Failed();
    if (error == 0 && MoveFileExA(temporary.c_str(), target.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
        error = Failed();
    if (error != 0) DeleteFileA(temporary.c_str());
    return error;
}

int StillNamed(Handle file, Handle folder, const std::string& name, const std::string& absolutePath,
               Naming& naming, int& pathError) {
    BY_HANDLE_FILE_INFORMATION opened{};
    if (GetFileInformationByHandle(ToHandle(file), &opened) == 0) return Failed();
    const std::string path = absolutePath.empty() ? PathIn(folder, name) : absolutePath;
    naming = Naming::Replaced;
    if (opened.nNumberOfLinks == 0) return 0;
    const HANDLE named = OpenToLook(path);
    if (named == INVALID_HANDLE_VALUE) {
        const int error = Failed();
        // A file deleted while others hold it open keeps its name, refused to every open,
        // until the last one closes it.
        if (error != ENOENT && error != ENOTDIR && GetLastError() != ERROR_ACCESS_DENIED) {
            pathError = error;
            naming = Naming::Unknown;
        }
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(named, &info) != 0 &&
        info.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
        info.nFileIndexHigh == opened.nFileIndexHigh && info.nFileIndexLow == opened.nFileIndexLow)
        naming = Naming::Same;
    CloseHandle(named);
    return 0;
}

}  // namespace host
