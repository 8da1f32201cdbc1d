/*
 * Opens an X connection for each call, sends the window one client message and closes the
 * connection again.
 */
#include "tests/window/x_close.h"

#include <X11/Xlib.h>

namespace windowtest {

// With NoEventMask the event goes to the client that created the window. XSendEvent only queues
// it; XCloseDisplay flushes it out. True means sent, not that the window has closed.
bool SendClose(const std::string& displayName, const std::string& window) {
    ::Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) return false;
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = std::stoul(window);
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, close.xclient.window, False, NoEventMask, &close);
    XCloseDisplay(display);
    return sent != 0;
}

}  // namespace windowtest
