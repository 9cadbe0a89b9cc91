// gamelib: a small 2D game library - one window, one back buffer, images drawn at 1:1,
// the keyboard, and a log.
//
// Every operation returns a signed 32-bit int: 0 (or a handle >= 0) on success, -1 on failure.
// Failures are explained in the library's log, "Log.txt" in the working directory. The copy
// that runs makes it afresh at InitLibrary(), with every line logged before; a copy refused
// because another one runs adds to the running copy's log when it is the same file.
//
// PLATFORM:     SDL2 for the window, events and renderer; libpng for decoding.
// THREADS:      call everything from the thread that called InitLibrary().
// LIMITATIONS:  one window; PNG images only; no sound.
#ifndef GAMELIB_H
#define GAMELIB_H

// Draw targets for SetDrawTarget()
constexpr int DRAW_TARGET_FRONT = -4; // the visible screen: draws show at once
constexpr int DRAW_TARGET_BACK = -2;  // the back buffer: draws show at the next FlipScreen()

// Key codes for IsKeyDown(): set-1 scan codes, keys sent with an E0 prefix + 128
constexpr int KEY_ESCAPE = 0x01;
constexpr int KEY_RETURN = 0x1C;
constexpr int KEY_SPACE = 0x39;
constexpr int KEY_LEFT = 0xCB;
constexpr int KEY_RIGHT = 0xCD;
constexpr int KEY_UP = 0xC8;
constexpr int KEY_DOWN = 0xD0;

//------------------------------------------------------------------------------------
// Configuration: call before InitLibrary()
//------------------------------------------------------------------------------------

// Choose windowed (1) or full-screen (0) mode; the library starts in full-screen mode.
// Before InitLibrary() it only records the choice. Returns 0.
int ChangeWindowMode(int windowed);

// Record the back buffer size in pixels (also the window's client area) and the refresh rate
// used in full-screen mode. The colour depth (8, 16 or 32; 0 means 16) is checked and logged
// only: the back buffer always has the window system's own format.
// Returns -1 and records nothing for a size <= 0 or over 16384, or another depth.
int SetScreenMode(int width, int height, int depth, int refresh_hz);

//------------------------------------------------------------------------------------
// Start-up and shutdown
//------------------------------------------------------------------------------------

// Open the window, the drawing device and the keyboard. Afterwards the draw target is the
// visible screen. Returns 0, or -1 when anything fails (another copy of the program running
// for this user, no display to show the window on, no memory among the reasons); the reason
// is logged. Returns 0 if already running.
int InitLibrary(void);

// Release every image, close the window and end every service InitLibrary() began.
// Returns 0; does nothing if the library is not running.
int ShutdownLibrary(void);

//------------------------------------------------------------------------------------
// Window messages and keyboard
//------------------------------------------------------------------------------------

// Handle every waiting window message. While the window is inactive or minimised it does
// not return until the window is active again (0) or the program must quit (-1).
// Returns -1 from the moment the window has been closed or a quit request has arrived.
int PumpMessages(void);

// 1 while the key with this code is held down, 0 otherwise. Waits like PumpMessages() while
// the window is inactive. The keyboard is read at most once per millisecond.
int IsKeyDown(int key_code);

//------------------------------------------------------------------------------------
// Drawing and presentation
//------------------------------------------------------------------------------------

// Select where later draws go (DRAW_TARGET_BACK or DRAW_TARGET_FRONT) and reset the drawing
// area to the whole target. Returns -1 if the library is not running or the target is unknown.
int SetDrawTarget(int target);

// Fill the draw target with black. With a region (left, top, right, bottom; right and bottom
// exclusive) only that part is filled; a negative left or top means no region. Returns 0.
int ClearScreen(int left = -1, int top = -1, int right = -1, int bottom = -1);

// Present the back buffer in the window, waiting for the display's next refresh.
// Returns -1 (presenting nothing) once the window has been closed.
int FlipScreen(void);

//------------------------------------------------------------------------------------
// Images
//------------------------------------------------------------------------------------

// Decode the PNG at path (relative to the working directory) completely. Returns a handle
// >= 0, or -1 with a log line if the file cannot be opened or decoded. flag is unused.
int LoadImageFile(const char *path, int flag);

// Draw the whole image with its top-left pixel at (x, y). transparent 0 copies its pixels
// as they are; 1 blends by alpha or, for images without alpha, skips black pixels.
// Returns 0, or -1 for a handle that names no image.
int DrawImage(int x, int y, int handle, int transparent);

// Draw the width x height part of the image whose top-left pixel is (src_x, src_y) with that
// pixel at (x, y); mirror_x / mirror_y flip it within its place. Any int is safe: what falls
// outside the drawing area or the image is not drawn. Returns 0, or -1 for a width or height
// <= 0 or a handle that names no image.
int DrawImageRect(int x, int y, int src_x, int src_y, int width, int height, int handle,
                  int transparent, int mirror_x, int mirror_y);

// Free the image. Returns 0, or -1 for a handle that names no image (-1 among them).
int ReleaseImage(int handle, int flag);

#endif // GAMELIB_H
