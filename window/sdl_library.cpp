/*
 * Loads SDL2 and finds Xlib at run time, filling tables of function pointers through which the
 * window makes its calls. Both functions look every name up into a local table and copy it to the
 * caller's only when all the required ones were found, so a failure leaves the caller's table as
 * it was. OpenSdl comes first: FindXlib loads nothing itself and succeeds only once libX11 is in
 * the process.
 */
#include "window/sdl_library.h"

#include <dlfcn.h>

namespace window {
namespace {

// The pointer's type comes from the table's field, so the name must be that of the same function;
// a missing symbol leaves the field null.
template <typename Function>
bool Find(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

}  // namespace

bool OpenSdl(SdlLibrary& sdl, std::string& problem) {
    // A set handle marks a finished table, so later calls neither load again nor touch the problem
    // text.
    if (sdl.handle != nullptr) return true;
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // SDL's names out of the lookups of libraries loaded afterwards.
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        problem = reason != nullptr ? reason : "cannot open libSDL2-2.0.so.0";
        return false;
    }
    SdlLibrary found;
    found.handle = handle;
    const bool all =
        Find(handle, "SDL_SetHint", found.SetHint) && Find(handle, "SDL_Init", found.Init) &&
        Find(handle, "SDL_Quit", found.Quit) && Find(handle, "SDL_GetError", found.GetError) &&
        Find(handle, "SDL_GetCurrentVideoDriver", found.GetCurrentVideoDriver) &&
        Find(handle, "SDL_GetDisplayBounds", found.GetDisplayBounds) &&
        Find(handle, "SDL_GetDisplayUsableBounds", found.GetDisplayUsableBounds) &&
        Find(handle, "SDL_CreateWindow", found.CreateWindow) &&
        Find(handle, "SDL_DestroyWindow", found.DestroyWindow) &&
        Find(handle, "SDL_GetWindowSurface", found.GetWindowSurface) &&
        Find(handle, "SDL_UpdateWindowSurface", found.UpdateWindowSurface) &&
        Find(handle, "SDL_UpdateWindowSurfaceRects", found.UpdateWindowSurfaceRects) &&
        Find(handle, "SDL_GetWindowWMInfo", found.GetWindowWMInfo) &&
        Find(handle, "SDL_ShowCursor", found.ShowCursor) &&
        Find(handle, "SDL_LockSurface", found.LockSurface) &&
        Find(handle, "SDL_UnlockSurface", found.UnlockSurface) &&
        Find(handle, "SDL_MapRGB", found.MapRGB) && Find(handle, "SDL_GetRGB", found.GetRGB) &&
        Find(handle, "SDL_PumpEvents", found.PumpEvents) &&
        Find(handle, "SDL_PeepEvents", found.PeepEvents) &&
        Find(handle, "SDL_HasEvents", found.HasEvents) &&
        Find(handle, "SDL_EventState", found.EventState) &&
        Find(handle, "SDL_StartTextInput", found.StartTextInput) &&
        Find(handle, "SDL_CreateRGBSurfaceWithFormatFrom", found.CreateRGBSurfaceWithFormatFrom) &&
        Find(handle, "SDL_FreeSurface", found.FreeSurface) &&
        Find(handle, "SDL_SetWindowIcon", found.SetWindowIcon);
    // Kept out of the chain above because it is optional: its result is ignored, and callers must
    // test the pointer for null.
    Find(handle, "SDL_TLSCleanup", found.TLSCleanup);
    if (!all) {
        problem = "libSDL2-2.0.so.0 lacks a function the window needs";
        // The pointers found so far lead into this library, so they are dropped along with it.
        dlclose(handle);
        return false;
    }
    sdl = found;
    return true;
}

bool FindXlib(XlibLibrary& xlib) {
    // RTLD_NOLOAD yields a handle only if the library is already loaded, and null otherwise.
    void* handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    XlibLibrary found;
    const bool all = Find(handle, "XSetErrorHandler", found.SetErrorHandler) &&
                     Find(handle, "XSetIOErrorHandler", found.SetIOErrorHandler) &&
                     Find(handle, "XConnectionNumber", found.ConnectionFd) &&
                     Find(handle, "XEventsQueued", found.EventsQueued) &&
                     Find(handle, "XQueryKeymap", found.QueryKeymap) &&
                     Find(handle, "XSync", found.Sync) &&
                     Find(handle, "XInternAtom", found.InternAtom) &&
                     Find(handle, "XGetSelectionOwner", found.GetSelectionOwner) &&
                     Find(handle, "XMoveResizeWindow", found.MoveResizeWindow);
    // Optional as well, so it does not count towards success and may stay null.
    Find(handle, "XSetIOErrorExitHandler", found.SetIOErrorExitHandler);
    // The handle is kept: SDL holds the library open for as long as it runs.
    if (!all) return false;
    xlib = found;
    return true;
}

}  // namespace window
