#pragma once
// Runs the editor's real screen loop with no terminal: the keys come from a script, as
// from redirected standard input, and the screens are drawn on the virtual display, so
// that tests can check the grid cell by cell.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/editor.h"
#include "console/console.h"
#include "errors/run_time_error.h"

namespace testsupport {

struct ScriptedRun {
    std::unique_ptr<app::Program> program;
    bool finished = false;  // the exit prompt was answered; otherwise the keys ran out
    std::optional<errors::RunTimeError> error;
    std::string stream;  // what the screens printed, with Output::Stream
};

// Where the screens' texts go: onto the grid, or, as with standard output redirected, to
// the text stream (the grid then keeps only what the clears and cursor moves do to it).
enum class Output { Grid, Stream };

// Runs the editor in `directory` with `keys`, each byte one key, until the exit prompt is
// answered or the keys run out; the grid then shows the screen as the last key left it.
ScriptedRun RunScripted(const std::string& directory, std::string_view keys,
                        Output output = Output::Grid);

// A line of text expected on the screen.
struct Text {
    int row;
    int column;
    std::string_view text;
    std::uint8_t colour;
};

// A screen holding exactly these texts, every other cell blank and black.
console::Grid Picture(std::initializer_list<Text> texts);
// Writes `text` into `grid`, as a test's expectation.
void Put(console::Grid& grid, const Text& text);

// The characters of every row, and the colour of every cell as a hex digit ('.' for a
// blank cell in colour 0): both readable in a failure message.
std::string CharactersOf(const console::Grid& grid);
std::string ColoursOf(const console::Grid& grid);

}  // namespace testsupport
