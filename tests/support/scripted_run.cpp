/*
 * Drives the editor in this process and turns screens into comparable values. RunScripted puts the
 * keys in a memory file, points the console's descriptors at it and at an output sink, runs the
 * editor inside the given directory and hands back the whole program state with the outcome.
 * Picture and Put build the expected grid, and CharactersOf and ColoursOf print a grid as text,
 * one line a row.
 */
#include "tests/support/scripted_run.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace testsupport {

namespace {

// A descriptor reading `bytes` from the start.
int KeySource(std::string_view bytes) {
    // A memory file holds all keys at once, so no writer has to run beside the editor, and reading
    // past the last key gives end of file.
    const int fd = memfd_create("keys", MFD_CLOEXEC);
    // The write leaves the offset behind the last key; without the seek back the editor would read
    // nothing.
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        throw std::runtime_error("cannot make the key source");
    }
    return fd;
}

// Everything written to `fd`, a memory file, from its start.
std::string Written(int fd) {
    std::string text;
    std::array<char, 4096> chunk{};
    ssize_t got = 0;
    // pread takes its own offset, so the descriptor's write position at the end of the text does
    // not matter.
    for (off_t at = 0; (got = pread(fd, chunk.data(), chunk.size(), at)) > 0; at += got)
        text.append(chunk.data(), static_cast<std::size_t>(got));
    return text;
}

}  // namespace

ScriptedRun RunScripted(const std::string& directory, std::string_view keys, Output output) {
    ScriptedRun run;
    run.program = std::make_unique<app::Program>();
    console::Console& console = run.program->console;
    // Input redirected; output on the grid with no display, or to a memory file.
    const bool toStream = output == Output::Stream;
    console.input.fd = KeySource(keys);
    console.stream.fd =
        toStream ? memfd_create("stream", MFD_CLOEXEC) : open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (console.stream.fd < 0) throw std::runtime_error("cannot make the text stream");
    console.state.inputRedirected = true;
    console.state.outputRedirected = toStream;
    {
        // Covers the store as well as the screens, so relative paths in both resolve in
        // `directory`; the old folder is back before the clean-up below.
        const InDirectory inside(directory);
        try {
            if (app::RunEditor(*run.program) == app::Answer::Store) app::StoreEdits(*run.program);
            // Set only after any store has succeeded: an error thrown by StoreEdits leaves it
            // false and fills `error`.
            run.finished = true;
        } catch (const console::EndOfInput&) {
        } catch (const errors::RunTimeError& error) {
            run.error = error;
        }
    }
    save::CloseSaveFile(run.program->file);
    // Must come before Written, which sees only what has reached the descriptor.
    console::Flush(console);
    if (toStream) run.stream = Written(console.stream.fd);
    close(console.input.fd);
    close(console.stream.fd);
    return run;
}

void Put(console::Grid& grid, const Text& text) {
    auto& row = grid.at(static_cast<std::size_t>(text.row - 1));
    for (std::size_t i = 0; i < text.text.size(); ++i) {
        row.at(static_cast<std::size_t>(text.column - 1) + i) = {text.text[i], text.colour};
    }
}

console::Grid Picture(std::initializer_list<Text> texts) {
    console::Grid grid{};
    for (const Text& text : texts)
        Put(grid, text);
    return grid;
}

std::string CharactersOf(const console::Grid& grid) {
    std::string out;
    for (const auto& row : grid) {
        for (const console::Cell& cell : row)
            out += cell.character;
        out += '\n';
    }
    return out;
}

std::string ColoursOf(const console::Grid& grid) {
    std::string out;
    for (const auto& row : grid) {
        for (const console::Cell& cell : row) {
            // A space in colour 7 still prints '7', and a letter in colour 0 prints '0'; only the
            // low four bits count, so 0x1F prints 'F'.
            const bool blank = cell.character == ' ' && cell.colour == 0;
            out += blank ? '.' : "0123456789ABCDEF"[cell.colour & 0xF];
        }
        out += '\n';
    }
    return out;
}

}  // namespace testsupport
