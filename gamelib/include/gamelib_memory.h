// Test hooks of gamelib's headless backend (link gamelib_memory instead of gamelib).
//
// There is no window: the back buffer is a surface in memory drawn by the same software path
// as the window backend's, presenting copies it into a second buffer, and window events are
// queued by the caller and delivered at the library's next look at its message queue.
#ifndef GAMELIB_MEMORY_H
#define GAMELIB_MEMORY_H

#include <cstdint>
#include <functional>

namespace gamelib::memory {

enum class Event {
    CloseRequest, // the window's close button
    Quit,         // a quit request for the program
    FocusLost,
    FocusGained,
    Minimised,
    Restored,
    Repaint, // the window has lost what it showed (black) and the window system asks for it
};

// Forget queued events, held keys, hooks and observers; zero the counters.
void reset();

// Hold or release a key (gamelib key code) from now on.
void hold_key(int key_code, bool down);

// Queue a window event for the next look at the message queue.
void post(Event event);

// Queue a new size of the window, width x height pixels. The back buffer follows it as a window
// system's own does: a new buffer, the frame moved into it. When none can be made (see
// fail_back_buffers()) the drawing path is lost: images released, draws -1, flips paced
// without presenting; the next size whose buffer can be made brings a new path.
void post_size(int width, int height);

// While true, no new back buffer can be made (as when the frames' memory runs out); reset()
// makes it false.
void fail_back_buffers(bool fail);

// Run `hook` at the start of every look at the message queue, with the number of looks so
// far (1 for the first); it may post events or hold keys.
void set_poll_hook(std::function<void(int poll_number)> hook);

// Run `hook` after every FlipScreen() that succeeded, with the number of such flips since
// reset() (1 for the first): the frame number, for a program that flips once a frame. A pass
// that drew the frame on screen again succeeds without a present (present_count() stays).
void set_flip_hook(std::function<void(int flip_number)> hook);

// The arguments of one DrawImageRect() call, as the caller passed them.
struct RectDraw {
    int x, y, src_x, src_y, width, height, handle, transparent, mirror_x, mirror_y;
};

// Call `observer` with the arguments of every DrawImageRect() call, before it draws.
void set_rect_draw_observer(std::function<void(const RectDraw &draw)> observer);

// A display to keep pace with, for the tests of the flips' pace, from the next InitLibrary()
// on. Without one (after reset()) there is nothing to keep pace with and flips go at once.
struct Display {
    int refresh_hz = 0;                              // the rate the display reports, Hz; 0: none
    bool vsync = false;                              // presenting is said to wait for the retrace
    std::function<std::int64_t()> now;               // the clock the flips read, ns
    std::function<void(std::int64_t)> sleep_until;   // sleep until a time on that clock
    std::function<void(int present_number)> present; // runs inside every present (1 for the
                                                     // first since reset()), where a real
                                                     // one would wait; may move the clock on
};
void set_display(Display display);

// True once the library has told presenting to stop waiting for the retrace.
bool vsync_stopped();

int poll_count();    // looks at the message queue since reset()
int present_count(); // presentations since reset()

// 0xRRGGBB of a back buffer pixel, or of the last presented frame; 0 outside.
std::uint32_t back_buffer_pixel(int x, int y);
std::uint32_t presented_pixel(int x, int y);

// The last presented frame: width() x height() pixels, rows top to bottom, 0x00RRGGBB each
// (the top byte is not defined).
const std::uint32_t *presented_frame();
int width();
int height();

} // namespace gamelib::memory

#endif // GAMELIB_MEMORY_H
