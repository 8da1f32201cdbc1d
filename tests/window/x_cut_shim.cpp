// Preloaded into the program (LD_PRELOAD) by the tests that lose the X connection at a
// chosen step of the window's teardown, as when the X server goes down just then: the
// connection's socket is shut (reads find its end, writes fail) as SDL makes the call
// that X_CUT_SHIM_AT names, just before that call:
//   XWithdrawWindow  SDL hides the window, and then waits for it to be unmapped;
//   XCloseDisplay    SDL closes its connections, each with a last round trip.
// SDL calls Xlib through its global symbols, so these stand in for Xlib's own.

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace {

void CutAt(const char* call, Display* display) {
    const char* at = std::getenv("X_CUT_SHIM_AT");
    // ConnectionNumber is a macro over the Display: the shim needs nothing of Xlib's own.
    if (at != nullptr && std::strcmp(at, call) == 0) shutdown(ConnectionNumber(display), SHUT_RDWR);
}

// Xlib's own function: SDL opens libX11 as a library of its own (not in the global
// scope), where RTLD_NEXT does not look.
template <typename Function>
Function Real(const char* name) {
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    return reinterpret_cast<Function>(dlsym(xlib, name));
}

}  // namespace

extern "C" Status XWithdrawWindow(Display* display, Window window, int screen) {
    CutAt("XWithdrawWindow", display);
    return Real<Status (*)(Display*, Window, int)>("XWithdrawWindow")(display, window, screen);
}

extern "C" int XCloseDisplay(Display* display) {
    CutAt("XCloseDisplay", display);
    return Real<int (*)(Display*)>("XCloseDisplay")(display);
}
