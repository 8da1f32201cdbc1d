#include "tests/support/scripted_run.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace testsupport {

namespace {

// A descriptor reading `bytes` from the start.
int KeySource(std::string_view bytes) {
    const int fd = memfd_create("keys", MFD_CLOEXEC);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        throw std::runtime_error("cannot make the key source");
    }
    return fd;
}

}  // namespace

ScriptedRun RunScripted(const std::string& directory, std::string_view keys) {
    ScriptedRun run;
    run.program = std::make_unique<app::Program>();
    console::Console& console = run.program->console;
    // Input redirected and output on the grid: the virtual display with nothing sent to a
    // text stream.
    console.input.fd = KeySource(keys);
    console.stream.fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    console.state.inputRedirected = true;
    console.state.outputRedirected = false;
    {
        const InDirectory inside(directory);
        try {
            app::RunEditor(*run.program);
            run.finished = true;
        } catch (const console::EndOfInput&) {
        } catch (const errors::RunTimeError& error) {
            run.error = error;
        }
    }
    save::CloseSaveFile(run.program->file);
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
            const bool blank = cell.character == ' ' && cell.colour == 0;
            out += blank ? '.' : "0123456789ABCDEF"[cell.colour & 0xF];
        }
        out += '\n';
    }
    return out;
}

}  // namespace testsupport
