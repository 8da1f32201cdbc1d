// The web edition's entry: the editor on the page display over the save the page was
// given (web/frame.h), and the outcome told to the page.

#include <emscripten.h>

#include <string>

#include "web/frame.h"
#include "web/web_display.h"

namespace {

// clang-format off
// The save the page was given: "" for a folder (the save is found in it as on any system),
// else the name of the file whose bytes it holds. Its length in bytes, written into
// `buffer` as far as `size` allows.
EM_JS(int, PageSaveName, (char* buffer, int size), {
    const source = Module.saveSource || {};
    const name = source.file ? source.file.name : "";
    stringToUTF8(name, buffer, size);
    return lengthBytesUTF8(name);
});
// error: 0 after an orderly end, else the error's number; `stored`: "Y" stored the save.
EM_JS(void, PageEnded, (int error, int stored, const char* reason), {
    Module.page.ended(error, stored !== 0, UTF8ToString(reason));
});
// clang-format on

}  // namespace

int main() {
    static app::Program program;
    static web::WebDisplay display;
    std::string save(static_cast<std::size_t>(PageSaveName(nullptr, 0)), '\0');
    PageSaveName(save.data(), static_cast<int>(save.size()) + 1);
    const web::Outcome outcome = web::RunSession(program, display, save);
    PageEnded(outcome.error, outcome.stored ? 1 : 0, outcome.reason.c_str());
    return outcome.error;
}
