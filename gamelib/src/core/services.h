// The core's services, each in its own file, called by the core, by each other and by the
// backend that drives them (events, a lost drawing path). fail(): log/log.h.
#ifndef GAMELIB_SERVICES_H
#define GAMELIB_SERVICES_H

#include "core/state.h"

#include <memory>

namespace gamelib::detail {

// Services, each in its own file, called by the core and by each other.
// -1 for `mistake`, with the line the first time of this run (core.cpp).
int refuse(Mistake mistake, const char *format, ...) __attribute__((format(printf, 2, 3)));

int graphics_open(std::unique_ptr<DrawPath> path); // graphics.cpp: the backend's, after its open
void graphics_close();
int graphics_present();             // present the back buffer now, without waiting
void graphics_redraw_lost_target(); // the back buffer's contents are gone: draw them again
// The backend's back buffer could not follow the window (its memory ran out, the device is
// gone): every image is released through the path, the path ends, and draws answer -1 until
// graphics_path_found() hands the core a new one. `why` goes into the one log line.
void graphics_path_lost(const char *why);
void graphics_path_found(std::unique_ptr<DrawPath> path);
void graphics_draw_held(); // draw now what the pass under way holds back
// What the window shows, or what a pass's steps draw, has changed (`why`, for the log): what
// the pass under way holds back is drawn now, and the next pass is drawn and presented
// whatever it is.
void graphics_forget_shown(const char *why);
void images_open();                      // image.cpp
void images_close();                     // every image freed through the drawing path
void images_release_all();               // the same, the table kept: every handle goes stale
ImageSlot *image_lookup(int handle);     // null unless the handle names a live image
const char *no_image_reason(int handle); // why image_lookup() found none, for the log
void images_remake();               // after the drawing device lost every image: make them again
void input_reset();                 // input.cpp
void window_handle_close_request(); // window.cpp: the window's close button or the system's close
void window_handle_quit();          // a quit request for the whole program
void window_handle_focus(bool active);
void window_handle_minimised(bool minimised);
void window_handle_repaint();
void window_wait_while_paused(); // hold while inactive or minimised, until active or must-quit

} // namespace gamelib::detail

#endif // GAMELIB_SERVICES_H
