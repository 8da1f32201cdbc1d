// The browser's side of the host room (host/web/*.cpp): the waits for a page's input and
// the save's file access, in the File System Access API's terms where the page was given a
// folder, and in memory where it was given the save's bytes alone.
//
// The page that starts the program gives it, as properties of the module:
//   saveSource  {directory: FileSystemDirectoryHandle}: the save's folder, edited in place;
//               or {file: {name, bytes: Uint8Array}}: the save's bytes, edited in memory,
//               and offered as a download under its own name when stored;
//   offerDownload(name, bytes)  the page's way of offering a download (the memory save).
// Every file call resolves to a number: 0 or more on success, one of the negative codes
// of `codes` (which host/web/file_access.cpp turns into errno's numbers) on failure.

Module['host'] = (function () {
    const codes = {
        NotFound: -1, Denied: -2, NoSpace: -3, IsFolder: -4, Exists: -5, Device: -6,
        NotFolder: -7,
    };

    function codeOf(error) {
        switch (error && error.name) {
            case 'NotFoundError': return codes.NotFound;
            case 'NotAllowedError':
            case 'SecurityError':
            case 'NoModificationAllowedError': return codes.Denied;
            case 'QuotaExceededError': return codes.NoSpace;
            case 'TypeMismatchError': return codes.IsFolder;
            default: return codes.Device;
        }
    }

    // Runs `call`, its failure as a code.
    async function guarded(call) {
        try {
            return await call();
        } catch (error) {
            return codeOf(error);
        }
    }

    // Handles from 3 on, so that none is ever taken for a standard stream.
    const handles = new Map();
    let nextHandle = 3;
    function keep(entry) {
        handles.set(nextHandle, entry);
        return nextHandle++;
    }

    function source() {
        return Module['saveSource'] || {};
    }

    // What stands under `name` in a folder entry: 0 nothing, 1 a file, 2 a folder.
    async function lookAt(folder, name) {
        if (folder.memory) return folder.memory.name === name ? 1 : 0;
        try {
            await folder.directory.getFileHandle(name);
            return 1;
        } catch (error) {
            if (error.name === 'NotFoundError') return 0;
            if (error.name === 'TypeMismatchError') return 2;
            throw error;
        }
    }

    async function bytesOf(file) {
        if (file.memory) return file.memory.bytes;
        return new Uint8Array(await (await file.fileHandle.getFile()).arrayBuffer());
    }

    return {
        codes,

        // A descriptor for a source of input: `readable()` says whether something waits,
        // and it calls its `wake`, when set, as something arrives.
        openDescriptor(input) {
            return keep({input});
        },
        readable(fd) {
            const entry = handles.get(fd);
            return !!(entry && entry.input && entry.input.readable());
        },
        // 0: readable, 1: timed out. Nothing is scheduled while it waits with no limit.
        sleepUntilReadable(fd, timeoutMs) {
            const entry = handles.get(fd);
            if (!entry || !entry.input) return Promise.resolve(1);
            const input = entry.input;
            if (input.readable()) return Promise.resolve(0);
            return new Promise((resolve) => {
                let timer = null;
                input.wake = () => {
                    input.wake = null;
                    if (timer !== null) clearTimeout(timer);
                    resolve(0);
                };
                if (timeoutMs >= 0)
                    timer = setTimeout(() => {
                        input.wake = null;
                        resolve(1);
                    }, timeoutMs);
            });
        },
        pause(ms) {
            return new Promise((resolve) => setTimeout(resolve, ms));
        },

        // 0 missing, 1 a file, 2 a folder. Paths are the save's names, in the place given.
        kindOfPath(path) {
            return guarded(async () => {
                const given = source();
                if (path === '.' || path === '') return given.directory || given.file ? 2 : 0;
                if (given.file) return given.file.name === path ? 1 : 0;
                if (given.directory) return lookAt({directory: given.directory}, path);
                return 0;
            });
        },
        openFolder(path) {
            return guarded(async () => {
                const given = source();
                if (path !== '.' && path !== '') return codes.NotFound;
                if (given.directory) return keep({directory: given.directory});
                if (given.file)
                    return keep({memory: {name: given.file.name, bytes: given.file.bytes.slice()}});
                return codes.NotFound;
            });
        },
        lookAtName(folder, name) {
            return guarded(() => lookAt(handles.get(folder), name));
        },
        // access: 0 read and write, 1 write only, 2 read only.
        openFile(folder, name) {
            return guarded(async () => {
                const entry = handles.get(folder);
                if (entry.memory) {
                    if (entry.memory.name !== name) return codes.NotFound;
                    return keep({memory: entry.memory, name});
                }
                return keep({fileHandle: await entry.directory.getFileHandle(name), name,
                             folderName: entry.directory.name});
            });
        },
        createFile(folder, name) {
            return guarded(async () => {
                const entry = handles.get(folder);
                if (entry.memory) return codes.Denied;
                if ((await lookAt(entry, name)) !== 0) return codes.Exists;
                const fileHandle = await entry.directory.getFileHandle(name, {create: true});
                return keep({fileHandle, name, folderName: entry.directory.name});
            });
        },
        // A write under way that was never flushed is thrown away: nothing of it is written.
        // The lock goes with the close.
        close(handle) {
            return guarded(async () => {
                const entry = handles.get(handle);
                handles.delete(handle);
                if (entry && entry.release) entry.release();
                if (entry && entry.writable) await entry.writable.abort();
                return 0;
            });
        },
        // 1 when another editor of this page's origin (another tab) holds the save, else 0
        // with the save held until it is closed. The browser names no file for good, so the
        // lock is the folder's name and the save's: two folders of one name count as one.
        // A save edited in memory changes no file, and a browser without Web Locks none.
        lock(handle) {
            const entry = handles.get(handle);
            if (!entry || entry.memory || !navigator.locks) return Promise.resolve(0);
            const name = 'saveeditor:' + entry.folderName + '/' + entry.name;
            return new Promise((resolve) => {
                navigator.locks.request(name, {ifAvailable: true}, (held) => {
                    if (!held) {
                        resolve(1);
                        return undefined;
                    }
                    resolve(0);
                    return new Promise((release) => {
                        entry.release = release;
                    });
                }).catch(() => resolve(0));
            });
        },
        fileSize(handle) {
            return guarded(async () => (await bytesOf(handles.get(handle))).length);
        },
        // The count read into the heap at `pointer`.
        readAt(handle, pointer, count, offset) {
            return guarded(async () => {
                const bytes = await bytesOf(handles.get(handle));
                const got = bytes.subarray(Math.min(offset, bytes.length),
                                           Math.min(offset + count, bytes.length));
                HEAPU8.set(got, pointer);
                return got.length;
            });
        },
        // In place, through one writable stream that keeps the file's other bytes, opened at
        // the first write and closed by the flush: the file takes the writes when it closes.
        writeAt(handle, pointer, count, offset) {
            const data = HEAPU8.slice(pointer, pointer + count);
            return guarded(async () => {
                const entry = handles.get(handle);
                if (entry.memory) {
                    const bytes = entry.memory.bytes;
                    const grown = new Uint8Array(Math.max(bytes.length, offset + count));
                    grown.set(bytes);
                    grown.set(data, offset);
                    entry.memory.bytes = grown;
                    entry.written = true;
                    return 0;
                }
                if (!entry.writable)
                    entry.writable = await entry.fileHandle.createWritable({keepExistingData: true});
                await entry.writable.write({type: 'write', position: offset, data});
                return 0;
            });
        },
        flush(handle) {
            return guarded(async () => {
                const entry = handles.get(handle);
                if (entry.memory) {
                    if (entry.written) Module['offerDownload'](entry.name, entry.memory.bytes);
                    entry.written = false;
                    return 0;
                }
                if (entry.writable) {
                    const writable = entry.writable;
                    entry.writable = null;
                    await writable.close();
                }
                return 0;
            });
        },
        // A writable stream writes to a file of its own and takes the name only when it is
        // closed complete: an old file of that name is only ever replaced by a whole new
        // one. The save given alone has no folder to write beside it: the file picked stays
        // as it was, and is the backup itself.
        replaceWithCopy(folder, name, pointer, count) {
            const data = HEAPU8.slice(pointer, pointer + count);
            return guarded(async () => {
                const entry = handles.get(folder);
                if (entry.memory) return 0;
                const fileHandle = await entry.directory.getFileHandle(name, {create: true});
                const writable = await fileHandle.createWritable({keepExistingData: false});
                try {
                    await writable.write(data);
                } catch (error) {
                    await writable.abort();
                    throw error;
                }
                await writable.close();
                return 0;
            });
        },
        // 0: the name still leads to the open file, 1: it leads elsewhere or nowhere.
        stillNamed(handle, folder, name) {
            return guarded(async () => {
                const file = handles.get(handle);
                const entry = handles.get(folder);
                if (entry.memory) return 0;
                try {
                    const now = await entry.directory.getFileHandle(name);
                    return (await now.isSameEntry(file.fileHandle)) ? 0 : 1;
                } catch (error) {
                    if (error.name === 'NotFoundError' || error.name === 'TypeMismatchError')
                        return 1;
                    throw error;
                }
            });
        },
        write(fd, text) {
            (fd === 2 ? err : out)(text);
        },
    };
})();
