#pragma once
// The page display: the Console's grid in the page's canvas, as the window draws it (the
// same rasteriser and glyphs through web/page_picture.h, the standard palette, 640 x 480 times the
// largest whole scale that fits the page, at least 1), and the page's keys (web/key_translator.h).
// The canvas shows nothing else. Text written past the Console (the error report, the prompt after
// it) is drawn in it too, as in the window.
//
// The page's side (web/page.js) holds the canvas and queues the keyboard's events; the
// program waits for them through host::SleepUntilReadable on KeyDescriptor, suspended,
// with nothing scheduled. A resize of the page wakes it too, so that the next Present
// draws at the new scale.

#include "console/display.h"
#include "web/key_translator.h"
#include "web/page_picture.h"

namespace web {

class WebDisplay final : public console::Display {
  public:
    bool Enter() override;
    void Present(const console::Grid& grid) override;
    void PlaceCursor(int row, int column) override;
    void WriteDirect(std::string_view text) override;
    // The canvas blanked; the page is told the editor has ended by the frame.
    void Restore() override;
    void RestoreAfterCrash() noexcept override {}

    int KeyDescriptor() const override;
    void ReadKeys(console::KeyQueue& keys) override;
    void DiscardKeys() override;

  private:
    void Draw();

    bool open_ = false;
    bool sized_ = false;  // the canvas has the picture's size
    int descriptor_ = -1;
    PagePicture picture_;
    PageKeyTranslator translator_;
};

}  // namespace web
