#pragma once
// The file system, as the save needs it, in terms of no system in particular: open a
// folder and a file in it, read and write bytes at a position, flush, lock against a
// second editor, copy a file beside another, and tell whether a name still leads to the
// file that is open. The save room decides what each outcome means to the user; this
// room only carries the calls out.
//
// Every call returns 0 or an error number in errno's terms (ENOENT, EACCES, ENOSPC...),
// whichever system stands behind it, and changes its outputs only on success. Nothing
// here raises or prints. An interrupted call is tried again.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace host {

// What separates the folders of a path, the one that joins them first: a slash, and on
// Windows a backslash too.
#ifdef _WIN32
constexpr std::string_view kPathSeparators = "\\/";
#else
constexpr std::string_view kPathSeparators = "/";
#endif

// The quota's error, EDQUOT, where the system has one; elsewhere a number no call returns.
#ifdef EDQUOT
constexpr int kQuotaExceeded = EDQUOT;
#else
constexpr int kQuotaExceeded = -1;
#endif

// The words for an error number of these calls, for the line that says why: the system's
// own (strerror), and where the system has none for it, the program's.
std::string ErrorWords(int error);

// An open file or folder. Never one of the standard streams.
using Handle = std::intptr_t;
constexpr Handle kNoHandle = -1;

enum class Kind : std::uint8_t { Missing, File, Folder, Other };

// What `path` leads to, links followed. A missing path is Kind::Missing, not an error,
// when the error is ENOENT.
int KindOfPath(const std::string& path, Kind& kind);

// Opens a folder to look up and create files in: for reading its list of names where
// that is allowed, else only to reach its files.
int OpenFolder(const std::string& path, Handle& folder);

// What stands under `name` in `folder`, looked at before anything is opened.
struct NameFacts {
    bool present = false;     // anything at all, a link that leads nowhere too
    bool trustedLink = true;  // not a link, or one owned by this user or by root
    unsigned linkOwner = 0;   // an untrusted link's owner, by number
    Kind target = Kind::Missing;
    int targetError = 0;  // why what the name leads to could not be looked at
};
int LookAtName(Handle folder, const std::string& name, NameFacts& facts);

enum class Access : std::uint8_t { ReadWrite, WriteOnly, ReadOnly };

// Opens the ordinary file `name` in `folder`, links followed. What turns out to be
// anything else (it changed since it was looked at) is closed again unread: EISDIR.
int OpenFile(Handle folder, const std::string& name, Access access, Handle& file);
// Creates `name` in `folder`, empty, for reading and writing: never over an existing
// file (EEXIST) and never through a link.
int CreateFile(Handle folder, const std::string& name, Handle& file);
int Close(Handle handle);

// Whether another editor holds `file`. An editor that can write takes a lock over the
// whole file that only a writer can hold, so that a reader cannot make the save look busy;
// one that can only read takes none and asks whether a writer's lock is there. The lock
// never waits and goes with the close. Where the file system cannot lock: false.
bool LockedElsewhere(Handle file, bool canWrite);

// `path` from the root, as it is reached from the current folder now; "" when that
// cannot be told.
std::string PathFromRoot(const std::string& path);

struct FileFacts {
    std::int64_t size = 0;
    unsigned mode = 0;  // the permission bits, as chmod takes them
};
int LookAtFile(Handle file, FileFacts& facts);

// Reads into `bytes` from `offset`; `got` is less than asked at the end of the file.
int ReadAt(Handle file, std::span<std::uint8_t> bytes, std::int64_t offset, std::size_t& got);
// Writes all of `bytes` at `offset` (ENOSPC when the file system takes no more).
int WriteAt(Handle file, std::span<const std::uint8_t> bytes, std::int64_t offset);
// Makes what was written to `file` durable.
int Flush(Handle file);

// `bytes` as the file `name` in `folder`, with the permission bits `mode`: written under a
// name of its own, flushed, and renamed over `name`, so that an old file of that name is
// only ever replaced by a complete new one; then the folder is flushed too. On a failure
// nothing new is left behind and an old file of that name is as it was.
int ReplaceWithCopy(Handle folder, const std::string& name, std::span<const std::uint8_t> bytes,
                    unsigned mode);

// Whether the save's name still leads to the open `file`: not deleted, not replaced by
// another file, nor its folder by another folder. `absolutePath` ("" when unknown, then
// `name` in `folder`) is followed first; where it cannot be followed any more (a folder on
// the way made unsearchable), the list of names `folder` had when it was opened decides,
// and when that cannot tell either the answer is Unknown, with the path's error in
// `pathError`. The return value is the error of looking at `file` itself.
enum class Naming : std::uint8_t { Same, Replaced, Unknown };
int StillNamed(Handle file, Handle folder, const std::string& name, const std::string& absolutePath,
               Naming& naming, int& pathError);

}  // namespace host
