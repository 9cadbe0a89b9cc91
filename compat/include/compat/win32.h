// compat/win32.h: the few Windows calls the program makes - its WinMain entry point, the
// console it opens for its number output, and the full path of its one data file.
//
// PLATFORM:     on Windows this is <windows.h> and <stdio.h> (MSVC has freopen_s). Elsewhere
//               it declares the Windows types and calls below; compat/src/win32_linux.cpp
//               implements them and compat/src/winmain_linux.cpp supplies a main() that calls
//               the program's WinMain.
// DEPENDENCIES: the C standard library only.
// LIMITATIONS:  declares only what the program uses, not the rest of the Windows API; paths
//               use '/' and have no drive letters.
#ifndef COMPAT_WIN32_H
#define COMPAT_WIN32_H

#if defined(_WIN32)

#include <windows.h>
#include <stdio.h>

#else

#include <cstdint>
#include <stdio.h>

//------------------------------------------------------------------------------------
// Windows types, as wide as on Windows
//------------------------------------------------------------------------------------

typedef std::uint32_t DWORD;
typedef int BOOL;
typedef void *HINSTANCE;
typedef char *LPSTR;
typedef const char *LPCSTR;

// A C++ typedef may be repeated with the same type, so this is safe even where the C library
// already has the C11 Annex K errno_t.
typedef int errno_t;

#define WINAPI

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#ifndef MAX_PATH
#define MAX_PATH 260 // bytes, including the terminating NUL
#endif

extern "C" {

//------------------------------------------------------------------------------------
// Entry point
//------------------------------------------------------------------------------------

// The program's entry point, defined by the program. main() in winmain_linux.cpp calls it with
// null instances, an empty command line and SW_SHOWDEFAULT, and exits with its result.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous_instance, LPSTR command_line, int show);

//------------------------------------------------------------------------------------
// Console
// NOTE: the process keeps the standard streams it inherited (terminal, pipe or file), so
// whatever the program writes to "its console" can be read or redirected as usual.
//------------------------------------------------------------------------------------

// Gives the process a console. The inherited standard streams already are one: returns TRUE.
BOOL WINAPI AllocConsole(void);

// For "CONIN$" and "CONOUT$" keeps stream as it is, sets *out = stream and returns 0; a
// CONOUT$ stream on a terminal is made unbuffered so each number printed shows at once, as
// on a console. Any other path reopens stream like freopen(); on failure *out = nullptr and the
// errno value is returned. Null out, path, mode or stream: EINVAL.
errno_t freopen_s(FILE **out, const char *path, const char *mode, FILE *stream);

//------------------------------------------------------------------------------------
// Paths
//------------------------------------------------------------------------------------

// Joins a relative name to the working directory (an absolute name stands alone) and
// normalises it without touching the disk: '\' and '/' both separate, repeated separators
// collapse, "." is dropped, ".." removes the previous component (never above the root).
// On success writes the NUL-terminated path into buffer, returns its length without the NUL
// and points *file_part (if file_part is non-null) at its last component, or sets it to
// nullptr when the path ends in a separator. When path + NUL exceed buffer_length bytes (or
// buffer is null), writes nothing, leaves *file_part alone and returns the size needed
// including the NUL.
// Returns 0 for an empty or null name, or when the working directory cannot be read.
DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD buffer_length, LPSTR buffer, LPSTR *file_part);

} // extern "C"

namespace compat {

// GetFullPathNameA() with the working directory passed in, so the joining and normalising
// can be checked without changing directory. cwd must be absolute; it may be null (an
// unreadable working directory), which fails only for relative names. Same results as
// GetFullPathNameA().
DWORD full_path(const char *cwd, const char *name, DWORD buffer_length, char *buffer,
                char **file_part);

} // namespace compat

#endif // _WIN32

#endif // COMPAT_WIN32_H
