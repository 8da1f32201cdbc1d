// The save's file access in the browser: each call is carried out by the page's side of
// the host (host/web/host.js), awaited while the program is suspended (Asyncify), and its
// failure turned into errno's numbers here.

#include "host/file_access.h"

#include <cstring>

#include <emscripten.h>

namespace host {
namespace {

// clang-format off
EM_ASYNC_JS(int, JsKindOfPath, (const char* path), {
    return await Module.host.kindOfPath(UTF8ToString(path));
});
EM_ASYNC_JS(int, JsOpenFolder, (const char* path), {
    return await Module.host.openFolder(UTF8ToString(path));
});
EM_ASYNC_JS(int, JsLookAtName, (int folder, const char* name), {
    return await Module.host.lookAtName(folder, UTF8ToString(name));
});
EM_ASYNC_JS(int, JsOpenFile, (int folder, const char* name), {
    return await Module.host.openFile(folder, UTF8ToString(name));
});
EM_ASYNC_JS(int, JsCreateFile, (int folder, const char* name), {
    return await Module.host.createFile(folder, UTF8ToString(name));
});
EM_ASYNC_JS(int, JsClose, (int handle), {
    return await Module.host.close(handle);
});
EM_ASYNC_JS(int, JsLock, (int handle), {
    return await Module.host.lock(handle);
});
EM_ASYNC_JS(double, JsFileSize, (int handle), {
    return await Module.host.fileSize(handle);
});
EM_ASYNC_JS(int, JsReadAt, (int handle, void* bytes, int count, double offset), {
    return await Module.host.readAt(handle, bytes, count, offset);
});
EM_ASYNC_JS(int, JsWriteAt, (int handle, const void* bytes, int count, double offset), {
    return await Module.host.writeAt(handle, bytes, count, offset);
});
EM_ASYNC_JS(int, JsFlush, (int handle), {
    return await Module.host.flush(handle);
});
EM_ASYNC_JS(int, JsReplaceWithCopy, (int folder, const char* name, const void* bytes, int count), {
    return await Module.host.replaceWithCopy(folder, UTF8ToString(name), bytes, count);
});
EM_ASYNC_JS(int, JsStillNamed, (int handle, int folder, const char* name), {
    return await Module.host.stillNamed(handle, folder, UTF8ToString(name));
});
// clang-format on

// The page's failure codes (host.js `codes`) as errno's numbers.
int ErrorOf(int code) {
    switch (code) {
        case -1:
            return ENOENT;
        case -2:
            return EACCES;
        case -3:
            return ENOSPC;
        case -4:
            return EISDIR;
        case -5:
            return EEXIST;
        case -7:
            return ENOTDIR;
        default:
            return EIO;
    }
}

int Id(Handle handle) {
    return static_cast<int>(handle);
}

// A handle, or the error of a call that gives one.
int TakeHandle(int result, Handle& handle) {
    if (result < 0) return ErrorOf(result);
    handle = result;
    return 0;
}

// The browser's files have no permission bits; a backup gets the usual ones.
constexpr unsigned kFileMode = 0644;

}  // namespace

std::string ErrorWords(int error) {
    return std::strerror(error);
}

int KindOfPath(const std::string& path, Kind& kind) {
    const int result = JsKindOfPath(path.c_str());
    if (result < 0) return ErrorOf(result);
    kind = result == 1 ? Kind::File : result == 2 ? Kind::Folder : Kind::Missing;
    return 0;
}

int OpenFolder(const std::string& path, Handle& folder) {
    return TakeHandle(JsOpenFolder(path.c_str()), folder);
}

int LookAtName(Handle folder, const std::string& name, NameFacts& facts) {
    const int result = JsLookAtName(Id(folder), name.c_str());
    if (result < 0) return ErrorOf(result);
    facts = NameFacts{};
    facts.present = result != 0;
    facts.target = result == 1 ? Kind::File : result == 2 ? Kind::Folder : Kind::Missing;
    return 0;
}

int OpenFile(Handle folder, const std::string& name, Access /*access*/, Handle& file) {
    // A file the page may read it may write too: the folder was given for both.
    return TakeHandle(JsOpenFile(Id(folder), name.c_str()), file);
}

int CreateFile(Handle folder, const std::string& name, Handle& file) {
    return TakeHandle(JsCreateFile(Id(folder), name.c_str()), file);
}

int Close(Handle handle) {
    const int result = JsClose(Id(handle));
    return result < 0 ? ErrorOf(result) : 0;
}

// Another tab's editor, through the browser's locks (host.js): taken here and held until
// the close, by a reader too, since the page opens every save for both.
bool LockedElsewhere(Handle file, bool /*canWrite*/) {
    return JsLock(Id(file)) == 1;
}

std::string PathFromRoot(const std::string& /*path*/) {
    return "";
}

int LookAtFile(Handle file, FileFacts& facts) {
    const double size = JsFileSize(Id(file));
    if (size < 0) return ErrorOf(static_cast<int>(size));
    facts.size = static_cast<std::int64_t>(size);
    facts.mode = kFileMode;
    return 0;
}

int ReadAt(Handle file, std::span<std::uint8_t> bytes, std::int64_t offset, std::size_t& got) {
    const int result = JsReadAt(Id(file), bytes.data(), static_cast<int>(bytes.size()),
                                static_cast<double>(offset));
    if (result < 0) return ErrorOf(result);
    got = static_cast<std::size_t>(result);
    return 0;
}

int WriteAt(Handle file, std::span<const std::uint8_t> bytes, std::int64_t offset) {
    const int result = JsWriteAt(Id(file), bytes.data(), static_cast<int>(bytes.size()),
                                 static_cast<double>(offset));
    return result < 0 ? ErrorOf(result) : 0;
}

int Flush(Handle file) {
    const int result = JsFlush(Id(file));
    return result < 0 ? ErrorOf(result) : 0;
}

int ReplaceWithCopy(Handle folder, const std::string& name, std::span<const std::uint8_t> bytes,
                    unsigned /*mode*/) {
    const int result =
        JsReplaceWithCopy(Id(folder), name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
    return result < 0 ? ErrorOf(result) : 0;
}

int StillNamed(Handle file, Handle folder, const std::string& name,
               const std::string& /*absolutePath*/, Naming& naming, int& pathError) {
    const int result = JsStillNamed(Id(file), Id(folder), name.c_str());
    if (result < 0) return ErrorOf(result);
    naming = result == 0 ? Naming::Same : Naming::Replaced;
    pathError = 0;
    return 0;
}

}  // namespace host
