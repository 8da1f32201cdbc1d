#pragma once
// SDL2 and, on X11, the few Xlib calls the window needs, opened at run time: dlopen when
// the window opens, every function looked up with dlsym. The program links neither, so a
// terminal run loads neither (linking SDL costs every start some milliseconds and
// megabytes), and SDL's headers are needed only for its types.

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

namespace window {

struct SdlLibrary {
    void* handle = nullptr;
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_Init) Init = nullptr;
    decltype(&SDL_Quit) Quit = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver = nullptr;
    decltype(&SDL_GetDisplayBounds) GetDisplayBounds = nullptr;
    decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds = nullptr;
    decltype(&SDL_CreateWindow) CreateWindow = nullptr;
    decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
    decltype(&SDL_GetWindowSurface) GetWindowSurface = nullptr;
    decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface = nullptr;
    decltype(&SDL_UpdateWindowSurfaceRects) UpdateWindowSurfaceRects = nullptr;
    decltype(&SDL_GetWindowWMInfo) GetWindowWMInfo = nullptr;
    decltype(&SDL_ShowCursor) ShowCursor = nullptr;
    decltype(&SDL_LockSurface) LockSurface = nullptr;
    decltype(&SDL_UnlockSurface) UnlockSurface = nullptr;
    decltype(&SDL_MapRGB) MapRGB = nullptr;
    decltype(&SDL_GetRGB) GetRGB = nullptr;
    decltype(&SDL_PumpEvents) PumpEvents = nullptr;
    decltype(&SDL_PeepEvents) PeepEvents = nullptr;
    decltype(&SDL_HasEvents) HasEvents = nullptr;
    decltype(&SDL_EventState) EventState = nullptr;
    decltype(&SDL_StartTextInput) StartTextInput = nullptr;
    decltype(&SDL_CreateRGBSurfaceWithFormatFrom) CreateRGBSurfaceWithFormatFrom = nullptr;
    decltype(&SDL_FreeSurface) FreeSurface = nullptr;
    decltype(&SDL_SetWindowIcon) SetWindowIcon = nullptr;
    // SDL 2.0.16 on; may be missing. Frees what SDL keeps for the calling thread (its error
    // text), for a thread that SDL did not start and that ends before SDL is shut.
    decltype(&SDL_TLSCleanup) TLSCleanup = nullptr;
};

// Opens libSDL2-2.0.so.0 (once; it stays loaded) and looks up every function. False, with
// the reason, when the library or one of its functions is missing (TLSCleanup may be).
bool OpenSdl(SdlLibrary& sdl, std::string& problem);

// Xlib, as SDL has loaded it for its X11 driver.
struct XlibLibrary {
    decltype(&XSetErrorHandler) SetErrorHandler = nullptr;
    decltype(&XSetIOErrorHandler) SetIOErrorHandler = nullptr;
    decltype(&XSetIOErrorExitHandler) SetIOErrorExitHandler = nullptr;  // libX11 1.7 on
    decltype(&XConnectionNumber) ConnectionFd = nullptr;                // XConnectionNumber
    decltype(&XEventsQueued) EventsQueued = nullptr;
    decltype(&XQueryKeymap) QueryKeymap = nullptr;
    decltype(&XSync) Sync = nullptr;
    decltype(&XInternAtom) InternAtom = nullptr;
    decltype(&XGetSelectionOwner) GetSelectionOwner = nullptr;
    decltype(&XMoveResizeWindow) MoveResizeWindow = nullptr;
};

// Looks the functions up in the libX11 already loaded; false when it is not loaded or
// lacks one of them (SetIOErrorExitHandler may be missing, as in libX11 before 1.7).
bool FindXlib(XlibLibrary& xlib);

}  // namespace window
