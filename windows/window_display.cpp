/*
 * Shows a grid in a Win32 window and feeds its key presses back through a pipe, with the work
 * split between two threads. The program's thread calls the display's methods: Present and
 * WriteDirect draw into an 8-bit picture under a lock, then invalidate the window. The other
 * thread, started by Enter, owns the window and runs its messages: it paints from that picture and
 * writes each key as a length and its bytes, which ReadKeys takes out again. Enter waits for an
 * event before it uses the window, and Restore posts a message and joins the thread.
 */
#include "windows/window_display.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <mutex>
#include <thread>
#include <vector>

#include "console/grid.h"
#include "host/system_calls.h"
#include "window/plain_text.h"
#include "window/rasteriser.h"
#include "windows/console_keys.h"

namespace windows {
namespace {

constexpr int kHangUp = 1;                  // the end signal of a closed window: status 129
// No key can be mistaken for it: WriteKeys builds a key in three bytes, so the length in front is
// at most 2.
constexpr std::uint8_t kClosedMark = 0xFF;  // in the key pipe, where a key's length stands
// DestroyWindow works only from the thread that created the window, so Restore, on the program's
// thread, has to ask for it by message.
constexpr UINT kQuit = WM_APP + 1;          // from Restore: the window is to go
constexpr const wchar_t* kClassName = L"SaveEditorWindow";
// The text of the problem in Enter names these 5 seconds, so the two change together.
constexpr DWORD kOpenTimeoutMs = 5000;

// Laid out as a BITMAPINFO with 16 colours, the table directly behind the header; Paint passes it
// to StretchDIBits as one.
struct Palette {
    BITMAPINFOHEADER header;
    std::array<RGBQUAD, 16> colours;
};

}  // namespace

// Shared by both threads, but the lock covers only part of it. The options and the palette are set
// before the thread starts; the scale and the window are written by the window's thread before it
// signals ready. The open and closed flags belong to the program's thread, heldAtFocus to the
// window's. It stands outside the unnamed namespace because the header declares it.
struct WindowState {
    WindowOptions options;
    int scale = 1;
    std::string problem;
    std::mutex lock;  // over the picture, the grid shown and the cursor
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(
        static_cast<std::size_t>(window::kPictureWidth) * window::kPictureHeight);
    Palette palette{};
    console::Grid shown{};
    window::TextCursor cursor;
    window::Rasteriser rasteriser{1};
    HWND window = nullptr;
    std::thread thread;
    // Exists only while Enter waits for the window's thread.
    HANDLE ready = nullptr;
    bool open = false;
    int keysRead = -1;
    int keysWrite = -1;
    // Indexed by virtual key: set from the keyboard at WM_SETFOCUS, cleared key by key as each is
    // released.
    std::bitset<256> heldAtFocus;
    bool closed = false;  // the pipe has said so
};

namespace {

// The handle still belongs to the descriptor: _close ends both, so it must not be closed by
// itself.
HANDLE PipeOf(int fd) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the runtime hands the handle out so
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

window::PixelTarget TargetOf(WindowState& s) {
    window::PixelTarget target;
    target.pixels = s.pixels.data();
    // No padding between rows: a DIB's rows are multiples of four bytes long, so this holds only
    // for a picture width divisible by 4.
    target.pitch = window::kPictureWidth;
    target.bytesPerPixel = 1;
    target.width = window::kPictureWidth;
    target.height = window::kPictureHeight;
    // Each colour maps to its own number, so a pixel holds a palette index and the colour itself
    // is looked up by StretchDIBits.
    for (std::uint32_t i = 0; i < 16; ++i)
        target.colours[i] = i;
    return target;
}

void Paint(WindowState& s, HWND window) {
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    const int width = window::kPictureWidth * s.scale;
    const int height = window::kPictureHeight * s.scale;
    // Centres the picture: a client area 1920 wide and a scaled picture 1280 wide give a left edge
    // of 320. In a smaller client area the edge stays at 0 and the picture is cut at the right and
    // bottom.
    const int left = std::max(0, static_cast<int>(client.right - width) / 2);
    const int top = std::max(0, static_cast<int>(client.bottom - height) / 2);
    // The border, black.
    const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const RECT above{0, 0, client.right, top};
    const RECT below{0, top + height, client.right, client.bottom};
    const RECT before{0, top, left, top + height};
    const RECT after{left + width, top, client.right, top + height};
    for (const RECT& part : {above, below, before, after})
        FillRect(dc, &part, black);
    {
        // The program's thread may be drawing into the pixels; the lock keeps a half-drawn picture
        // off the screen.
        const std::lock_guard<std::mutex> guard(s.lock);
        StretchDIBits(dc, left, top, width, height, 0, 0, window::kPictureWidth,
                      window::kPictureHeight, s.pixels.data(),
                      reinterpret_cast<const BITMAPINFO*>(&s.palette), DIB_RGB_COLORS, SRCCOPY);
    }
    EndPaint(window, &paint);
}

void WriteToPipe(WindowState& s, const std::uint8_t* bytes, unsigned count) {
    if (s.keysWrite >= 0) _write(s.keysWrite, bytes, count);
}

// Each key as its length and its bytes.
void WriteKeys(WindowState& s, console::KeyQueue& keys) {
    while (keys.count > 0) {
        const console::KeyString one = console::Pop(keys);
        std::array<std::uint8_t, 3> bytes{static_cast<std::uint8_t>(one.size()), 0, 0};
        for (std::size_t i = 0; i < one.size(); ++i)
            bytes[i + 1] = static_cast<std::uint8_t>(one[i]);
        // Length and bytes go in one write, so that a reader who finds the length finds the key
        // behind it. The key "a" is written as 1, 0x61.
        WriteToPipe(s, bytes.data(), static_cast<unsigned>(one.size() + 1));
    }
}

// The console's control key state of a key press: the modifiers held, Num Lock, and
// whether the key is one of the extended ones (bit 24 of the message's details).
DWORD ControlStateOf(const std::array<BYTE, 256>& keyboard, LPARAM details) {
    struct Held {
        int key;
        DWORD state;
    };
    // AltGr shows up as left Ctrl and right Alt together, so the sides are kept apart here for
    // ModifiersOf to recognise it. Shift has a single flag for both sides.
    constexpr std::array<Held, 5> kModifiers{{
        {VK_SHIFT, SHIFT_PRESSED},
        {VK_LCONTROL, LEFT_CTRL_PRESSED},
        {VK_RCONTROL, RIGHT_CTRL_PRESSED},
        {VK_LMENU, LEFT_ALT_PRESSED},
        {VK_RMENU, RIGHT_ALT_PRESSED},
    }};
    DWORD state = 0;
    // In the keyboard state the high bit of a key means held down, the low bit toggled on, which
    // is what counts for Num Lock.
    for (const Held& held : kModifiers)
        if ((keyboard[static_cast<std::size_t>(held.key)] & 0x80) != 0) state |= held.state;
    if ((keyboard[VK_NUMLOCK] & 0x01) != 0) state |= NUMLOCK_ON;
    if (((details >> 24) & 1) != 0) state |= ENHANCED_KEY;
    return state;
}

// A key press as the console would report it, through the one key table.
void KeyPressed(WindowState& s, WPARAM virtualKey, LPARAM details) {
    const auto key = static_cast<WORD>(virtualKey);
    // Auto-repeat of a key held since before the focus came also arrives as presses, and is
    // dropped here until the key's release clears its bit.
    if (key < s.heldAtFocus.size() && s.heldAtFocus.test(key)) return;
    KEY_EVENT_RECORD event{};
    event.bKeyDown = TRUE;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = key;
    // Bits 16 to 23 of the message's details are the scan code, by which PlaceOf finds a key of
    // the main block.
    event.wVirtualScanCode = static_cast<WORD>((details >> 16) & 0xFF);
    std::array<BYTE, 256> keyboard{};
    GetKeyboardState(keyboard.data());
    event.dwControlKeyState = ControlStateOf(keyboard, details);
    std::array<wchar_t, 4> text{};
    // The message loop does not call TranslateMessage, so no WM_CHAR comes and the character is
    // worked out here. Any result but 1, such as a dead key or a key without text, leaves the
    // character at zero.
    if (ToUnicode(key, event.wVirtualScanCode, keyboard.data(), text.data(),
                  static_cast<int>(text.size()), 0) == 1)
        event.uChar.UnicodeChar = text[0];
    console::KeyQueue keys;
    TakeKeyEvent(event, keys);
    WriteKeys(s, keys);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the window's own state, set at its creation
    auto* s = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent during CreateWindowExW come before the state is attached and must get the
    // default handling, or the creation fails.
    if (s == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
        case WM_PAINT:
            Paint(*s, window);
            return 0;
        case WM_ERASEBKGND:
            // Says the background is done: Paint covers the border and the picture itself, and an
            // erase before it would flicker.
            return 1;
        case WM_SYSKEYDOWN:
            // Alt+F4 closes the window, as the desktop's own shortcut: a hang-up.
            if (wParam == VK_F4 && (lParam & (1 << 29)) != 0)
                return DefWindowProcW(window, message, wParam, lParam);
            KeyPressed(*s, wParam, lParam);
            return 0;  // also Alt and F10, which would open the window's menu
        case WM_KEYDOWN:
            KeyPressed(*s, wParam, lParam);
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            if (wParam < s->heldAtFocus.size()) s->heldAtFocus.reset(wParam);
            return 0;
        case WM_SETFOCUS:
            for (int key = 1; key < 256; ++key)
                s->heldAtFocus.set(static_cast<std::size_t>(key),
                                   (GetAsyncKeyState(key) & 0x8000) != 0);
            return 0;
        case WM_CLOSE:
            // The window is not destroyed here; it stays until Restore, and the program learns of
            // the close when it reads the mark.
            WriteToPipe(*s, &kClosedMark, 1);
            return 0;
        case kQuit:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            // Makes GetMessageW return 0, which ends RunWindow's loop and lets the join in Restore
            // return.
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The scale: the one asked for, or the largest at which the picture fits the screen's
// work area (in full screen, the whole screen, and never larger than that).
int ChooseScale(const WindowOptions& options, const RECT& area) {
    // The tighter direction decides: an area with room for 3 pictures across and 2 down gives 2.
    // An area smaller than one picture still gives 1.
    const int fits = std::max(1L, std::min((area.right - area.left) / window::kPictureWidth,
                                           (area.bottom - area.top) / window::kPictureHeight));
    if (options.scale < 1) return fits;
    // With 5 asked for and room for 3, full screen gives 3, while an ordinary window keeps 5.
    return options.fullscreen ? std::min(options.scale, fits) : options.scale;
}

// The body of the window's thread. A window's messages go to the thread that created it, so
// creation and the message loop both have to be here.
void RunWindow(WindowState* s) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    windowClass.lpszClassName = kClassName;
    // On a later Enter the class is already registered and this call fails; the result is not
    // needed, as CreateWindowExW finds the class from the first time.
    RegisterClassW(&windowClass);
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Starts as the whole screen, which remains in use if the work area cannot be had.
    RECT work = screen;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    s->scale = ChooseScale(s->options, s->options.fullscreen ? screen : work);
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, window::kPictureWidth * s->scale, window::kPictureHeight * s->scale};
    int left = CW_USEDEFAULT;
    int top = CW_USEDEFAULT;
    if (s->options.fullscreen) {
        style = WS_POPUP;
        frame = screen;
        left = 0;
        top = 0;
    } else {
        // Grows the client size to the outer size, moving the left and top below zero; hence the
        // width is right minus left. With borders of 3, a width of 100 becomes -3 to 103, that is
        // 106.
        AdjustWindowRect(&frame, style, FALSE);
    }
    s->window =
        CreateWindowExW(0, kClassName, L"SaveEditor", style, left, top, frame.right - frame.left,
                        frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (s->window == nullptr) {
        s->problem = "cannot show the window: CreateWindowEx failed with error " +
                     std::to_string(GetLastError());
        SetEvent(s->ready);
        return;
    }
    // Has to come before ShowWindow, so that the first WM_SETFOCUS and WM_PAINT already find the
    // state.
    SetWindowLongPtrW(s->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    ShowWindow(s->window, SW_SHOW);
    UpdateWindow(s->window);
    SetForegroundWindow(s->window);
    // The window handle, or the problem on the failing path, is stored before this signal, since
    // Enter reads it once the wait ends.
    SetEvent(s->ready);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
}

}  // namespace

WindowDisplay::WindowDisplay(WindowOptions options) : state_(std::make_unique<WindowState>()) {
    state_->options = options;
    Palette& palette = state_->palette;
    palette.header.biSize = sizeof palette.header;
    palette.header.biWidth = window::kPictureWidth;
    palette.header.biHeight = -window::kPictureHeight;  // top row first
    palette.header.biPlanes = 1;
    palette.header.biBitCount = 8;
    palette.header.biCompression = BI_RGB;
    palette.header.biClrUsed = 16;
    for (std::size_t i = 0; i < palette.colours.size(); ++i) {
        const console::Rgb& rgb = console::kStandardPalette[i];
        palette.colours[i] = RGBQUAD{rgb.blue, rgb.green, rgb.red, 0};
    }
}

WindowDisplay::~WindowDisplay() {
    // Comes before the pipe is closed, because joining the thread ends its writes to the pipe.
    Restore();
    if (state_->keysRead >= 0) _close(state_->keysRead);
    if (state_->keysWrite >= 0) _close(state_->keysWrite);
}

bool WindowDisplay::Enter() {
    WindowState& s = *state_;
    if (s.open) return true;
    s.problem.clear();
    // The pipe is made once and outlives Restore, so the key descriptor stays the same when the
    // display is entered again.
    if (s.keysRead < 0) {
        std::array<int, 2> pipe{-1, -1};
        // Binary, because text mode would alter bytes on the way, such as a line feed or Ctrl+Z.
        if (_pipe(pipe.data(), 4096, _O_BINARY) != 0) {
            s.problem = "cannot show the window: no pipe for its keys";
            return false;
        }
        s.keysRead = pipe[0];
        s.keysWrite = pipe[1];
    }
    s.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Picture, rasteriser and grid are reset together and before the thread starts, so no lock is
    // needed yet.
    window::Fill(TargetOf(s), 0);
    s.rasteriser.Invalidate();
    s.shown = console::Grid{};
    s.thread = std::thread(RunWindow, &s);
    const DWORD waited = WaitForSingleObject(s.ready, kOpenTimeoutMs);
    CloseHandle(s.ready);
    s.ready = nullptr;
    if (waited != WAIT_OBJECT_0 || s.window == nullptr) {
        if (s.problem.empty()) s.problem = "cannot show the window: no answer within 5 s";
        if (s.thread.joinable()) s.thread.detach();
        return false;
    }
    // Set only once the window exists; until then Present does nothing, Restore returns at once
    // and WriteDirect uses standard output.
    s.open = true;
    s.closed = false;
    s.cursor = window::TextCursor{};
    return true;
}

std::string_view WindowDisplay::Problem() const {
    return state_->problem;
}

void WindowDisplay::Present(const console::Grid& grid) {
    WindowState& s = *state_;
    if (!s.open) return;
    window::ChangedRows changed;
    {
        const std::lock_guard<std::mutex> guard(s.lock);
        s.shown = grid;
        changed = s.rasteriser.Draw(s.shown, TargetOf(s));
    }
    // Outside the lock, and only when a row changed: the window's thread gets a WM_PAINT and
    // copies the picture itself.
    if (changed.any()) InvalidateRect(s.window, nullptr, FALSE);
}

// Only remembers the place, counted from 1, for the next WriteDirect; nothing is redrawn. Row 0
// becomes 1, and a row past the last becomes the last.
void WindowDisplay::PlaceCursor(int row, int column) {
    const std::lock_guard<std::mutex> guard(state_->lock);
    state_->cursor = {std::clamp(row, 1, console::kRows), std::clamp(column, 1, console::kColumns)};
}

void WindowDisplay::WriteDirect(std::string_view text) {
    WindowState& s = *state_;
    if (!s.open) {
        host::WriteAll(1, text);
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(s.lock);
        // Writes over the copy of the grid kept by Present, so the text appears on top of the last
        // screen.
        window::WritePlainText(s.shown, s.cursor, text);
        s.rasteriser.Draw(s.shown, TargetOf(s));
    }
    InvalidateRect(s.window, nullptr, FALSE);
}

void WindowDisplay::Restore() {
    WindowState& s = *state_;
    if (!s.open) return;
    // Cleared first, so that a second call, as from the destructor, does nothing.
    s.open = false;
    PostMessageW(s.window, kQuit, 0, 0);
    // Must be reached without the lock held: the window's thread may still need it to finish a
    // Paint.
    if (s.thread.joinable()) s.thread.join();
    s.window = nullptr;
}

// It is -1 until the first Enter has made the pipe.
int WindowDisplay::KeyDescriptor() const {
    return state_->keysRead;
}

// Takes what is waiting and never waits for more; an empty pipe leaves the queue as it was. Once a
// close has been read, every later call throws the hang-up again.
void WindowDisplay::ReadKeys(console::KeyQueue& keys) {
    WindowState& s = *state_;
    if (!s.open || s.closed) throw console::EndOfInput{s.closed ? kHangUp : 0};
    const HANDLE pipe = PipeOf(s.keysRead);
    DWORD waiting = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) != 0 && waiting > 0) {
        std::uint8_t length = 0;
        if (_read(s.keysRead, &length, 1) != 1) throw console::EndOfInput{};
        if (length == kClosedMark) {
            // Keys that stood before the mark have already been pushed into the queue.
            s.closed = true;
            throw console::EndOfInput{kHangUp};
        }
        std::array<char, 2> bytes{};
        // A length above 2 cannot come from WriteKeys and ends the input instead of overrunning
        // the buffer.
        if (length > bytes.size() || _read(s.keysRead, bytes.data(), length) != length)
            throw console::EndOfInput{};
        console::Push(keys, console::KeyString(std::string_view(bytes.data(), length)));
    }
}

void WindowDisplay::DiscardKeys() {
    WindowState& s = *state_;
    if (s.keysRead < 0) return;
    const HANDLE pipe = PipeOf(s.keysRead);
    DWORD waiting = 0;
    std::array<char, 256> drop{};
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) != 0 && waiting > 0) {
        // Empties the pipe in pieces without regard to where keys begin: 600 waiting bytes go as
        // 256, 256 and 88.
        const unsigned count = std::min<DWORD>(waiting, drop.size());
        if (_read(s.keysRead, drop.data(), count) <= 0) return;
        for (unsigned i = 0; i < count; ++i)
            if (static_cast<std::uint8_t>(drop[i]) == kClosedMark) s.closed = true;
    }
    // A close stays to be read: it is no key.
    if (s.closed) WriteToPipe(s, &kClosedMark, 1);
}

}  // namespace windows
