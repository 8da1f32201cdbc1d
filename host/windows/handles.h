#pragma once
// What the Windows implementation of the host shares between its files: the system's
// handle behind a C runtime descriptor, the event that an end signal sets, and the table
// of Windows errors in errno's terms.

#include <windows.h>

namespace host::windows {

// The handle behind descriptor `fd`; INVALID_HANDLE_VALUE for a closed one.
HANDLE HandleOf(int fd);
// Whether `handle` is a console's (its input or a screen buffer).
bool IsConsole(HANDLE handle);
// Set, never reset, when an end signal comes: every wait of the program waits for it too.
HANDLE EndEvent();
// A Windows error (GetLastError) as errno's number, so that the save's tables apply.
int ErrnoOf(DWORD error);

}  // namespace host::windows
