/*
 * Makes the screens that the golden pictures show, draws them and compares them with the stored
 * PNG files. Screens plays each key script on a new copy of the sample save and keeps the
 * resulting grid, and ErrorReportScreen does the same with a run that is made to fail. Render
 * turns a grid into RGB pixels, which MatchesGolden checks against the golden, stored at scale 1.
 * When the golden is missing at that scale, or pixels differ, the picture is written to disk and
 * the check fails.
 */
#include "tests/window/picture_support.h"

#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "errors/messages.h"
#include "tests/support/save_layout.h"
#include "tests/support/scripted_run.h"
#include "tests/support/temp_dir.h"
#include "window/plain_text.h"
#include "window/rasteriser.h"

namespace windowtest {

// The image gets its size before its pixels are read, so after a false return it may be half
// filled and must not be used.
bool ReadPng(const std::string& path, RgbImage& image, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        error = png.message;
        return false;
    }
    // Setting the format between the two calls makes libpng convert whatever the file holds to
    // three bytes a pixel. It must come before PNG_IMAGE_SIZE, which counts by it.
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) == 0) {
        error = png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

bool WritePng(const std::string& path, const RgbImage& image, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // The stride of 0 tells libpng that the rows follow each other without padding, as RgbImage
    // keeps them.
    if (png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) == 0) {
        error = png.message;
        return false;
    }
    return true;
}

RgbImage Render(const console::Grid& grid, int scale) {
    // The buffer starts filled with 0xFF, which is no palette index, so pixels that the rasteriser
    // misses can be told from black ones.
    IndexBuffer indexes(scale, 0xFF);
    window::PixelTarget target = indexes.Target();
    window::Rasteriser(scale).Draw(grid, target);

    RgbImage image{indexes.width, indexes.height, {}};
    image.rgb.reserve(indexes.pixels.size() * 3);
    for (std::uint8_t index : indexes.pixels) {
        // A pixel left at 0xFF was never drawn: shown as a colour no screen has.
        const console::Rgb rgb =
            index < 16 ? console::kStandardPalette[index] : console::Rgb{255, 0, 255};
        image.rgb.insert(image.rgb.end(), {rgb.red, rgb.green, rgb.blue});
    }
    return image;
}

namespace {

std::string GoldenPath(std::string_view name) {
    return std::string(SAVEEDITOR_GOLDEN_DIR) + "/" + std::string(name) + ".png";
}

}  // namespace

// Only the exact value "1" turns writing on; unset, empty or "yes" all leave it off.
bool WritingGoldens() {
    const char* setting = std::getenv("SAVEEDITOR_WRITE_GOLDENS");
    return setting != nullptr && std::string_view(setting) == "1";
}

::testing::AssertionResult WriteGolden(std::string_view name, const RgbImage& picture) {
    std::string error;
    if (!WritePng(GoldenPath(name), picture, error))
        return ::testing::AssertionFailure()
               << "cannot write " << GoldenPath(name) << ": " << error;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult MatchesGolden(std::string_view name, const RgbImage& picture,
                                         int scale) {
    const std::string goldenPath = GoldenPath(name);
    std::string error;
    if (access(goldenPath.c_str(), F_OK) != 0) {
        // Goldens are kept at scale 1 only, so a larger picture must not become one. Even after
        // writing a new golden the check fails, so that a picture nobody has looked at does not
        // pass.
        if (scale != 1) return ::testing::AssertionFailure() << "no golden " << goldenPath;
        if (::testing::AssertionResult written = WriteGolden(name, picture); !written)
            return written;
        return ::testing::AssertionFailure()
               << "there was no golden picture " << goldenPath
               << "; it has been written from this run: look at it, and commit it if it is right";
    }
    RgbImage golden;
    if (!ReadPng(goldenPath, golden, error))
        return ::testing::AssertionFailure() << "cannot read " << goldenPath << ": " << error;
    // This comes before the loop because the loop reads the golden at x / scale and y / scale,
    // which stay inside it only when the sizes agree.
    if (picture.width != golden.width * scale || picture.height != golden.height * scale) {
        return ::testing::AssertionFailure()
               << name << ": " << picture.width << "x" << picture.height << ", the golden is "
               << golden.width << "x" << golden.height << " at scale " << scale;
    }
    long differing = 0;
    int firstX = -1;
    int firstY = -1;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // One golden pixel stands for a square of scale by scale pixels: at scale 2, x 6 and x
            // 7 are both compared with golden x 3.
            if (picture.At(x, y) == golden.At(x / scale, y / scale)) continue;
            if (differing++ == 0) {
                firstX = x;
                firstY = y;
            }
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    const std::string actualDirectory = SAVEEDITOR_ACTUAL_DIR;
    std::filesystem::create_directories(actualDirectory);
    const std::string actualPath = actualDirectory + "/" + std::string(name) + ".actual.png";
    WritePng(actualPath, picture, error);
    // At least one pixel differs here, so firstX and firstY are set. The message also turns them
    // into a cell counted from 1: at scale 2, x 100 and y 70 are row 70 / 32 + 1 = 3 and column
    // 100 / 16 + 1 = 7.
    const console::Rgb got = picture.At(firstX, firstY);
    const console::Rgb want = golden.At(firstX / scale, firstY / scale);
    return ::testing::AssertionFailure()
           << name << " at scale " << scale << ": " << differing
           << " pixels differ from the golden; the first at x " << firstX << ", y " << firstY
           << " (cell row " << firstY / (16 * scale) + 1 << ", column " << firstX / (8 * scale) + 1
           << ") is " << int(got.red) << "," << int(got.green) << "," << int(got.blue)
           << " instead of " << int(want.red) << "," << int(want.green) << "," << int(want.blue)
           << "; this run's picture is " << actualPath;
}

std::vector<std::uint8_t> SampleSave() {
    std::vector<std::pair<int, std::uint8_t>> values = {{101, 3}, {102, 0}, {103, 15}, {104, 7},
                                                        {116, 0}, {117, 1}, {118, 2},  {119, 7}};
    // Entries 136 to 143 get the values 0 to 7, so no two of them are alike and a mix-up would
    // show in the picture.
    for (int i = 0; i < 8; ++i)
        values.emplace_back(136 + i, static_cast<std::uint8_t>(i));
    return testsupport::SaveBytes(150, values);
}

namespace {

// Holds a file-size limit for the test process while it lives, with SIGXFSZ ignored so
// that a write past it fails instead of ending the process.
class FileSizeLimit {
  public:
    // Only the soft limit is lowered. The hard limit stays, since a process without privileges
    // could not raise it again when the object goes.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before_);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &signalBefore_);
    }
    // Being in the destructor, this also runs when the scripted run throws, so later tests can
    // write files of normal size.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before_);
        sigaction(SIGXFSZ, &signalBefore_, nullptr);
    }
    // A copy would put the old limit back at its own end, while the first object is still meant to
    // hold it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit before_{};
    struct sigaction signalBefore_ = {};
};

// The grid goes in twice: ErrorReportScreen later writes its text into screen.grid, while the
// other stays as the program left it.
Screen ScreenOf(std::string name, const testsupport::ScriptedRun& run) {
    const console::ConsoleState& state = run.program->console.state;
    const console::Grid& grid = run.program->console.grid;
    return {std::move(name), grid, state.cursorRow, state.cursorColumn, grid, ""};
}

}  // namespace

std::vector<Screen> Screens() {
    struct Scripted {
        const char* name;
        const char* keys;
    };
    constexpr Scripted kScripted[] = {
        {"main_menu", ""},   {"item_editor", "1>"},  {"party_editor", "5"},
        {"level_menu", "9"}, {"level_editor", "91"}, {"exit_prompt", "A"},
    };
    std::vector<Screen> screens;
    for (const Scripted& scripted : kScripted) {
        // Every script has its own directory and save, so what one run writes cannot show up in
        // the next screen.
        const testsupport::TempDir dir;
        testsupport::WriteBytes(dir.File("quorv2.sav"), SampleSave());
        const testsupport::ScriptedRun run = testsupport::RunScripted(dir.path, scripted.keys);
        // An exception and not a test assertion, because the screens are also made by a plain
        // program that runs no tests.
        if (run.error) throw std::runtime_error(std::string(scripted.name) + ": run-time error");
        screens.push_back(ScreenOf(scripted.name, run));
    }

    // Asked for without the real address, which would make the picture change from build to build.
    screens.push_back(ErrorReportScreen(false));
    return screens;
}

Screen ErrorReportScreen(bool realAddress) {
    const testsupport::TempDir dir;
    testsupport::WriteBytes(dir.File("quorv2.sav"), SampleSave());
    testsupport::ScriptedRun run;
    {
        // The save is written before the limit starts, and the inner block ends the limit right
        // after the run, so only the program's own writes meet it. "A" brings up the exit prompt,
        // as in Screens, and "y" answers it.
        const FileSizeLimit limit(kErrorReportSizeLimit);
        run = testsupport::RunScripted(dir.path, "Ay");
    }
    if (!run.error) throw std::runtime_error("error_report: no run-time error");
    Screen screen = ScreenOf("error_report", run);
    // The report and the prompt, written at the Console's cursor as the program's end
    // writes them.
    std::string report = errors::ErrorReport(*run.error);
    if (!realAddress) {
        const std::string address = errors::AddressOf(run.error->where);
        // If the report did not contain the address, find would give npos and replace would throw,
        // so the real one cannot slip into the picture unnoticed.
        report.replace(report.find(address), address.size(), "0000:0000");
    }
    screen.directText = report + "\r\nHit any key to return to system";
    // The text starts where the program left its cursor. This is a copy, so the screen's own
    // cursorRow and cursorColumn still tell that starting place afterwards.
    window::TextCursor cursor{screen.cursorRow, screen.cursorColumn};
    window::WritePlainText(screen.grid, cursor, screen.directText);
    return screen;
}

}  // namespace windowtest
