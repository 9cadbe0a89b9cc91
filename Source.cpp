// spiral: a spiral of 100 bullet sprites, the pattern a shoot-'em-up fires, animated in a
// 1280 x 960 window at one step per display refresh.
//
// WinMain reads top to bottom: start-up, frame loop, shutdown. Everything it touches is one
// of the constants below or state owned by sprite_sheet and pattern; nothing is allocated
// once the frame loop runs. The program acts on three results only (the library start-up's,
// the message pump's and the key test's), prints the whole-sheet draw's and ignores the rest.
//
// DEPENDENCIES: gamelib (window, drawing, keyboard), compat/win32.h (console, path query,
//               the WinMain entry), the C standard library.
#include <stdio.h>
#include <string.h>

#include "compat/win32.h"
#include "gamelib.h"
#include "pattern/pattern.h"
#include "sprite_sheet/sprite_sheet.h"

constexpr int WINDOW_MODE = 1;        // windowed
constexpr int SCREEN_WIDTH = 1280;    // pixels
constexpr int SCREEN_HEIGHT = 960;    // pixels
constexpr int SCREEN_DEPTH = 32;      // bits per pixel
constexpr int SCREEN_REFRESH = 60;    // Hz, full screen only
constexpr int PATH_BUFFER_SIZE = 260; // bytes, terminating NUL included

//------------------------------------------------------------------------------------
// Frame loop
//------------------------------------------------------------------------------------

// One pass per displayed frame, paced by the flip. Escape is looked for before anything of
// the pass is drawn, and a close request ends the loop at the message pump that follows the
// flip, so every frame that is started is also printed and presented.
static void RunFrameLoop(void) {
    if (PumpMessages() != 0) {
        return;
    }
    for (;;) {
        if (IsKeyDown(KEY_ESCAPE) != 0) {
            return;
        }
        (void)ClearScreen();
        printf("%d", SheetDraw());
        PatternStep();
        (void)FlipScreen();
        if (PumpMessages() != 0) {
            return;
        }
    }
}

// Where the sheet's relative path resolves from the working directory, checked before the load.
static void PrintPathDiagnostics(void) {
    char path[PATH_BUFFER_SIZE];
    char *file_part = nullptr;
    memset(path, 0, sizeof path);
    DWORD length = GetFullPathNameA(SHEET_PATH, PATH_BUFFER_SIZE, path, &file_part);
    if (length != 0) {
        printf("FullPath : %s\n", path);
        printf("FullPath Length : %u\n", static_cast<unsigned>(length));
        // A path too long for the buffer comes back with no file part.
        printf("FilePart : %s\n", file_part != nullptr ? file_part : "");
    } else {
        printf("GetFullPathName failed.");
    }
}

//------------------------------------------------------------------------------------
// Start-up, frame loop, shutdown
//------------------------------------------------------------------------------------

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous_instance, LPSTR command_line,
                   int show_command) {
    (void)instance;
    (void)previous_instance;
    (void)command_line;
    (void)show_command;

    // Start-up (line 91 holds the sheet's load and the trace line that names it, on one line)
    FILE *stream = nullptr;
    (void)AllocConsole();
    (void)freopen_s(&stream, "CONIN$", "r", stdin);
    (void)freopen_s(&stream, "CONOUT$", "w", stdout);
    // clang-format off
    (void)ChangeWindowMode(WINDOW_MODE);
    (void)SetScreenMode(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_DEPTH, SCREEN_REFRESH);
    if (InitLibrary() == -1) {
        return -1;
    }
    (void)SetDrawTarget(DRAW_TARGET_BACK);
    PrintPathDiagnostics();
    SheetLoad(); printf("%s[%d]:%d\n", __FILE__, __LINE__, SheetHandle);
    PatternReset();
    // clang-format on
    // Frame loop
    RunFrameLoop();

    // Shutdown
    SheetRelease();
    (void)ShutdownLibrary();
    return 0;
}
