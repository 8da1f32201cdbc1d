// libFuzzer target: the whole editor, through its real screen loop, on any save file and
// any keys.
//
// Input: [flags] [save file length] [filler] [16 values] [keys...]; the save file is the
// length's bytes of a pattern from the filler with the values at their positions.
//   flags bit 0: draw on the grid (output a terminal) instead of writing the text stream;
//   bit 1: no save file at the start; bit 2: the save file carries the capital name;
//   bit 3: all keys readable at once instead of one per read.
//
// Each run starts the editor in a temporary folder on the virtual display, with keys as
// redirected input, and ends at the end of the keys or by the exit prompt. Checked: no
// crash, no hang, no run-time error; at every flush (before every key when keys come one
// per read) the SaveRecord's values lie in their ranges, the cursor lies in the grid and
// every drawn cell holds a printable character in a palette colour; at the end, the save
// file either is exactly as it was or holds the final SaveRecord at its sixteen
// positions and nothing else changed, and no other file has appeared.
//
// The run changes into its temporary folder only while the editor runs; give libFuzzer
// absolute paths all the same (corpus, -artifact_prefix), as a crash report is written
// from inside it.

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/editor.h"
#include "console/console.h"
#include "errors/run_time_error.h"
#include "save/save_file.h"

namespace {

constexpr std::array<const char*, 2> kNames = {"quorv2.sav", "QUORV2.SAV"};
constexpr std::size_t kMaxKeys = 8192;
// flags, file length, filler, the sixteen values in load order
constexpr std::size_t kHeaderSize = 19;
// Where the three runs of the sixteen positions start (1-based), and the last position.
constexpr int kItemPosition = 101;
constexpr int kPartyPosition = 116;
constexpr int kLevelPosition = 136;
constexpr std::size_t kLastPosition = 143;

[[noreturn]] void Fail(const char* what, long value = 0) {
    std::fprintf(stderr, "editor: %s (%ld)\n", what, value);
    std::abort();
}

void Require(bool condition, const char* what, long value = 0) {
    if (!condition) Fail(what, value);
}

// A fresh temporary folder for each run, removed after it; one left behind holds the save
// file of a failed run.
struct Folder {
    std::string path;
    int fd = -1;

    Folder() {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(base) + "/saveeditor_fuzz.XXXXXX";
        Require(mkdtemp(path.data()) != nullptr, "mkdtemp", errno);
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        Require(fd >= 0, "opening the temporary folder", errno);
    }
    ~Folder() {
        for (const char* name : kNames)
            unlinkat(fd, name, 0);
        close(fd);
        rmdir(path.c_str());
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

// Where the fuzzer was started, and /dev/null for the text stream.
struct Process {
    int homeFd = -1;
    int nullFd = -1;
};

const Process& TheProcess() {
    static const Process process = [] {
        Process p;
        p.homeFd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        p.nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        Require(p.homeFd >= 0 && p.nullFd >= 0, "set-up", errno);
        return p;
    }();
    return process;
}

void WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        Require(written > 0, "write", errno);
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

std::vector<std::uint8_t> ReadFile(int dirFd, const char* name) {
    std::vector<std::uint8_t> bytes;
    const int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    Require(fd >= 0, "the save file is gone", errno);
    std::array<std::uint8_t, 4096> chunk{};
    for (ssize_t got; (got = read(fd, chunk.data(), chunk.size())) > 0;)
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    close(fd);
    return bytes;
}

std::vector<std::string> FolderEntries(const Folder& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.path.c_str());
    Require(dir != nullptr, "opendir", errno);
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

// The keys as the editor's standard input: one packet per key, so that every key needs a
// read of its own and the Console flushes before each, or all in one file.
struct KeySource {
    int readFd = -1;
    int writeFd = -1;
    ~KeySource() {
        if (readFd >= 0) close(readFd);
        if (writeFd >= 0) close(writeFd);
    }
};

void OpenKeys(KeySource& source, const std::uint8_t* keys, std::size_t count, bool allAtOnce) {
    if (allAtOnce) {
        source.readFd = memfd_create("keys", MFD_CLOEXEC);
        Require(source.readFd >= 0, "memfd_create", errno);
        WriteAll(source.readFd, keys, count);
        Require(lseek(source.readFd, 0, SEEK_SET) == 0, "lseek", errno);
        return;
    }
    std::array<int, 2> pair{};
    Require(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair.data()) == 0, "socketpair",
            errno);
    source.readFd = pair[0];
    source.writeFd = pair[1];
    int room = 1 << 24;
    if (setsockopt(source.writeFd, SOL_SOCKET, SO_SNDBUFFORCE, &room, sizeof room) != 0)
        setsockopt(source.writeFd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    fcntl(source.writeFd, F_SETFL, O_NONBLOCK);
    // Keys beyond what the socket can hold are left out; the run is the same on every try.
    for (std::size_t i = 0; i < count && write(source.writeFd, keys + i, 1) == 1; ++i) {
    }
    shutdown(source.writeFd, SHUT_WR);
}

void CheckRecord(const save::SaveRecord& record) {
    for (std::int16_t value : record.itemCount)
        Require(value >= 0 && value <= 15, "item count", value);
    for (std::int16_t value : record.partySlot)
        Require(value >= 0 && value <= 7, "party slot", value);
    for (std::int16_t value : record.characterLevel)
        Require(value >= 1 && value <= 256, "character level", value);
}

void CheckConsole(const console::Console& console) {
    const console::ConsoleState& state = console.state;
    Require(state.cursorRow >= 1 && state.cursorRow <= console::kRows, "cursor row",
            state.cursorRow);
    Require(state.cursorColumn >= 1 && state.cursorColumn <= console::kColumns + 1, "cursor column",
            state.cursorColumn);
    Require(state.foreground <= 15, "foreground", state.foreground);
    Require(console.stream.column >= 1 && console.stream.column <= console::kColumns + 1,
            "text stream column", console.stream.column);
}

// Called by every Flush of the Console.
// A display that checks the program's whole state at every flush; its keys never come
// (they come from the redirected input).
class CheckingDisplay final : public console::Display {
  public:
    explicit CheckingDisplay(const app::Program& program) : program_(program) {}
    bool Enter() override { return true; }
    void Present(const console::Grid& grid) override {
        CheckRecord(program_.record);
        CheckConsole(program_.console);
        for (const auto& cells : grid) {
            for (const console::Cell& cell : cells) {
                Require(cell.character >= 0x20 && cell.character <= 0x7E, "unprintable cell",
                        cell.character);
                Require(cell.colour <= 15, "cell colour", cell.colour);
            }
        }
    }
    void PlaceCursor(int, int) override {}
    void WriteDirect(std::string_view) override {}
    void Restore() override {}
    void RestoreAfterCrash() noexcept override {}
    int KeyDescriptor() const override { return -1; }
    void ReadKeys(console::KeyQueue&) override {}
    void DiscardKeys() override {}

  private:
    const app::Program& program_;
};

// The file as the stored record leaves it: the sixteen bytes set, every other byte kept,
// and a short file grown with zeros.
std::vector<std::uint8_t> Stored(std::vector<std::uint8_t> file, const save::SaveRecord& record) {
    if (file.size() < kLastPosition) file.resize(kLastPosition, 0);
    auto put = [&file](int position, int value) {
        file[static_cast<std::size_t>(position - 1)] = static_cast<std::uint8_t>(value);
    };
    for (int i = 0; i < 4; ++i)
        put(kItemPosition + i, record.itemCount[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 4; ++i)
        put(kPartyPosition + i, record.partySlot[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 8; ++i)
        put(kLevelPosition + i, record.characterLevel[static_cast<std::size_t>(i)] - 1);
    return file;
}

// The save file an input describes: `length` bytes of a pattern that starts at `filler`,
// with the sixteen values at their positions where the file reaches them.
std::vector<std::uint8_t> SaveImage(const std::array<std::uint8_t, kHeaderSize>& header) {
    std::vector<std::uint8_t> file(header[1]);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(header[2] + i * 37);
    const std::array<std::pair<int, int>, 3> runs{
        {{kItemPosition, 4}, {kPartyPosition, 4}, {kLevelPosition, 8}}};
    std::size_t value = 3;
    for (const auto& [first, count] : runs) {
        for (int i = 0; i < count; ++i, ++value) {
            const auto at = static_cast<std::size_t>(first - 1 + i);
            if (at < file.size()) file[at] = header[value];
        }
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, kHeaderSize> header{};
    std::copy_n(data, std::min(size, kHeaderSize), header.begin());
    const std::uint8_t flags = header[0];
    const bool onGrid = (flags & 1) != 0;
    const bool noSave = (flags & 2) != 0;
    const char* name = kNames[noSave || (flags & 4) == 0 ? 0 : 1];
    const bool allAtOnce = (flags & 8) != 0;
    const std::vector<std::uint8_t> original =
        noSave ? std::vector<std::uint8_t>{} : SaveImage(header);
    const std::uint8_t* keys = data + std::min(size, kHeaderSize);
    const std::size_t keyCount = std::min(size - std::min(size, kHeaderSize), kMaxKeys);

    const Process& process = TheProcess();
    const Folder folder;
    if (!noSave) {
        const int fd = openat(folder.fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        Require(fd >= 0, "creating the save file", errno);
        WriteAll(fd, original.data(), original.size());
        close(fd);
    }
    KeySource source;
    OpenKeys(source, keys, keyCount, allAtOnce);

    auto program = std::make_unique<app::Program>();
    console::Console& console = program->console;
    console.state.inputRedirected = true;
    console.state.outputRedirected = !onGrid;
    console.input.fd = source.readFd;
    console.stream.fd = process.nullFd;
    CheckingDisplay display(*program);
    console.display = &display;

    Require(fchdir(folder.fd) == 0, "fchdir", errno);
    try {
        if (app::RunEditor(*program) == app::Answer::Store) app::StoreEdits(*program);
    } catch (const console::EndOfInput& end) {
        Require(end.signal == 0, "ended by a signal", end.signal);
    } catch (const errors::RunTimeError& error) {
        std::fprintf(stderr, "run-time error %u at %s:%u\n", error.code, error.where.file_name(),
                     static_cast<unsigned>(error.where.line()));
        Fail("run-time error", error.code);
    }
    Require(fchdir(process.homeFd) == 0, "fchdir back", errno);
    CheckRecord(program->record);
    CheckConsole(console);
    save::CloseSaveFile(program->file);

    // The save, and after a store its backup, which holds the save as it was.
    std::vector<std::string> entries = FolderEntries(folder);
    const std::string backup = save::BackupName(name);
    const auto backupAt = std::find(entries.begin(), entries.end(), backup);
    if (backupAt != entries.end()) {
        Require(ReadFile(folder.fd, backup.c_str()) == original, "the backup is not the old save");
        entries.erase(backupAt);
    }
    Require(entries.size() == 1 && entries[0] == name, "other files in the folder",
            static_cast<long>(entries.size()));
    const std::vector<std::uint8_t> after = ReadFile(folder.fd, name);
    Require(after == original || after == Stored(original, program->record),
            "the save file holds neither its old bytes nor the record");
    return 0;
}
