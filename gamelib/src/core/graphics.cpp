// Drawing and presentation: the draw target, the screen clear, image draws and the flip.
//
// The back buffer is the backend's (the window's own surface, a render-target texture, or a
// surface in memory); the drawing path that draws into it (draw/draw.h) is made by the backend
// and owned here. This file cuts every draw to the drawing area and the image, keeps the box
// the frames have changed, and hands the draw to that path.
//
// A path can be lost while the library runs (the window system's back buffer could not follow
// the window's size): graphics_path_lost() releases the images through it and ends it, and
// every draw, clear and image call answers -1 at graphics_path() until the backend hands over
// a new one. The flips keep their pace meanwhile.
//
// A pass into the back buffer that is the frame on screen again is neither drawn nor
// presented: its steps are held back while they match the last presented pass's
// (pass_record.h), and drawn, in order, as soon as one differs.
//
// The changed area: docs/architecture.md and docs/performance.md; the pace of the flips:
// pace.h.
#include "gamelib.h"
#include "core/backend.h"
#include "core/call_observer.h"
#include "core/services.h"
#include "core/state.h"
#include "draw/draw.h"
#include "log/failure.h"
#include "log/log.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdint>

namespace gamelib::detail {

namespace {

bool target_is_front() {
    return state().graphics.target == DRAW_TARGET_FRONT;
}

Rect whole_buffer() {
    const Config &config = state().config;
    return {0, 0, config.width, config.height};
}

// Present `area` (the rest of the window already shows the back buffer) and note what the
// window now shows.
int present_part(const Rect &area) {
    GraphicsState &graphics = state().graphics;
    if (!has_drawing_device()) {
        return -1;
    }
    int result = backend_present(area);
    graphics.shown = result == 0;
    graphics.on_screen = result == 0 ? graphics.drawn : whole_buffer();
    return result;
}

// Present what changed since the last present.
int present_changes() {
    const GraphicsState &graphics = state().graphics;
    return present_part(rect_union(graphics.on_screen, graphics.drawn));
}

// Draws on the visible screen show without a flip.
void show_if_front() {
    if (target_is_front()) {
        (void)present_changes();
    }
}

// `placed` (already inside the target) is about to be drawn into.
void note_drawn(const Rect &placed) {
    GraphicsState &graphics = state().graphics;
    graphics.drawn = rect_union(graphics.drawn, placed);
    graphics.shown = false;
}

// Before a flip's present: where presenting is meant to wait for the retrace, no sooner
// than the pace allows until that is measured (pace.h).
void wait_before_present() {
    std::int64_t not_before = pace_present_not_before(state().graphics.pace);
    if (not_before >= 0) {
        backend_sleep_until_ns(not_before);
    }
}

// After a flip's present: measure it, and sleep to the next deadline when the timer paces.
void pace_after_present() {
    Pace &pace = state().graphics.pace;
    std::int64_t now = backend_clock_ns();
    PaceMeasure decided;
    if (pace_presented(pace, now, decided)) {
        backend_stop_vsync();
        double per_refresh_ms = decided.total_ns / 1e6 / decided.refreshes;
        log_line("Graphics: presenting does not wait for the retrace: %d presents in a row came "
                 "%.1f ms apart in all, %.2f ms for each of the %d refreshes that makes, against "
                 "%.2f ms at %d Hz; the deadline timer paces the flips from now on",
                 decided.intervals + 1, decided.total_ns / 1e6, per_refresh_ms, decided.refreshes,
                 pace.period_ns / 1e6, pace.refresh_hz);
    }
    std::int64_t deadline = pace_next_deadline(pace, now);
    if (deadline > now) {
        backend_sleep_until_ns(deadline);
    }
}

// The rectangle at (x, y) of width x height cut to the drawing area, in 64 bits so that any
// int is safe; false when nothing of it is left.
bool clip_to_area(int x, int y, int width, int height, Rect &inside) {
    const Rect &area = state().graphics.area;
    const std::int64_t left = std::max<std::int64_t>(x, area.x);
    const std::int64_t top = std::max<std::int64_t>(y, area.y);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{x} + width, std::int64_t{area.x} + area.w);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{y} + height, std::int64_t{area.y} + area.h);
    if (left >= right || top >= bottom) {
        return false;
    }
    inside = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
              static_cast<int>(bottom - top)};
    return true;
}

// Fill `rect` (inside the buffer) with black; `all`: the whole buffer is black afterwards.
void fill_black(DrawPath &draw, const Rect &rect, bool all) {
    draw.clear(rect, all);
}

// Draw one step into the target through `draw` now. 0, or -1 (logged) when the path could not
// draw.
int run_step(DrawPath &draw, const PassStep &step) {
    GraphicsState &graphics = state().graphics;
    switch (step.kind) {
    case PassStep::Kind::ClearAll:
        // Outside the drawn box the buffer is black already.
        fill_black(draw, graphics.drawn, true);
        graphics.drawn = {0, 0, 0, 0};
        return 0;
    case PassStep::Kind::ClearRect:
        fill_black(draw, step.rect, false);
        return 0;
    case PassStep::Kind::Draw:
        break;
    }
    note_drawn(step.rect);
    if (draw.draw(*step.image, step.src, step.rect.x, step.rect.y, step.transparent, step.mirror_x,
                  step.mirror_y) != 0) {
        return fail("Graphics: draw failed: %s", failure_reason());
    }
    return 0;
}

// A step of the pass: held back while the pass into the back buffer is the frame on screen so
// far (it then returns what that same step returned last time: 0), else drawn now, after what
// was held back. The visible screen shows each step at once and holds none.
int take_step(DrawPath &draw, const PassStep &step) {
    if (!target_is_front()) {
        if (state().graphics.record.add(step)) {
            return 0;
        }
        graphics_draw_held();
    }
    return run_step(draw, step);
}

// Copy the part of `slot` given by src, mirrored as asked, so its top-left lands at (x, y).
// src has already been cut to the image.
int copy_image(DrawPath &draw, const ImageSlot &slot, const Rect &src, int x, int y,
               int transparent, int mirror_x, int mirror_y) {
    PassStep step;
    step.kind = PassStep::Kind::Draw;
    step.rect = {x, y, src.w, src.h};
    step.image = slot.image;
    step.src = src;
    step.transparent = transparent != 0;
    step.mirror_x = mirror_x != 0;
    step.mirror_y = mirror_y != 0;
    if (take_step(draw, step) != 0) {
        return -1;
    }
    show_if_front();
    return 0;
}

// A flip whose pass is the frame on screen: no present, and the pace of one.
void hold_frame() {
    GraphicsState &graphics = state().graphics;
    if (graphics.held_passes == 0) {
        log_line("Graphics: the frame is the one on screen; passes that draw it again are neither "
                 "drawn nor presented until one differs");
    }
    ++graphics.held_passes;
    graphics.resume_reason = nullptr;
    graphics.record.end_pass(false);
    bool waited = backend_hold_frame();
    std::int64_t now = backend_clock_ns();
    std::int64_t deadline = pace_held(graphics.pace, now, waited);
    if (deadline > now) {
        backend_sleep_until_ns(deadline);
    }
}

// A pass is drawn and about to be presented: the log says so once after held passes.
void note_drawing_again() {
    GraphicsState &graphics = state().graphics;
    if (graphics.held_passes > 0) {
        log_line("Graphics: drawing again after %d held passes: %s", graphics.held_passes,
                 graphics.resume_reason != nullptr ? graphics.resume_reason
                                                   : "the pass differs from the frame on screen");
    }
    graphics.held_passes = 0;
    graphics.resume_reason = nullptr;
}

// A flip without a drawing path: nothing to present, but the same pace, so that a frame
// loop goes on at one pass a refresh instead of spinning.
void keep_pace_without_path() {
    std::int64_t now = backend_clock_ns();
    std::int64_t deadline = pace_idle_deadline(state().graphics.pace, now);
    if (deadline > now) {
        backend_sleep_until_ns(deadline);
    }
}

// The back buffer starts black, and the window shows it so.
int start_black(DrawPath &draw) {
    GraphicsState &graphics = state().graphics;
    graphics.record.forget();
    graphics.drawn = {0, 0, 0, 0};
    graphics.on_screen = whole_buffer();
    fill_black(draw, whole_buffer(), false);
    return graphics_present();
}

} // namespace

CallObserver &call_observer() {
    static CallObserver observer;
    return observer;
}

int graphics_open(std::unique_ptr<DrawPath> path) {
    State &s = state();
    GraphicsState &graphics = s.graphics;
    graphics.draw = std::move(path);
    graphics.target = DRAW_TARGET_FRONT;
    graphics.area = {0, 0, s.config.width, s.config.height};
    int refresh_hz = backend_refresh_hz();
    if (refresh_hz <= 0) {
        refresh_hz = DEFAULT_REFRESH_HZ;
    }
    PaceMode mode = backend_present_wait();
    pace_start(graphics.pace, refresh_hz, mode);
    if (mode == PaceMode::Frame) {
        // The rate is the frames' own, logged by the backend once it has measured them.
        log_line("Graphics: %d x %d back buffer, %s, one flip per frame of the display",
                 s.config.width, s.config.height, backend_name());
    } else {
        log_line("Graphics: %d x %d back buffer, %s, %d Hz%s", s.config.width, s.config.height,
                 backend_name(), refresh_hz,
                 mode == PaceMode::Timer     ? " (deadline timer)"
                 : mode == PaceMode::Retrace ? " (retrace, measured)"
                                             : " (unpaced)");
    }
    return start_black(*graphics.draw);
}

void graphics_path_lost(const char *why) {
    GraphicsState &graphics = state().graphics;
    if (graphics.draw == nullptr) {
        return;
    }
    // What the pass held back drew with the images released now: it goes with them.
    (void)graphics.record.release();
    graphics.record.forget();
    images_release_all();
    graphics.draw.reset();
    graphics.shown = false;
    log_line("Graphics: the drawing path is lost (%s): every image is released, and draws answer "
             "-1 until the window has a size its back buffer can follow",
             why);
}

void graphics_path_found(std::unique_ptr<DrawPath> path) {
    GraphicsState &graphics = state().graphics;
    graphics.draw = std::move(path);
    log_line("Graphics: a drawing path again (%s); the back buffer starts black", backend_name());
    (void)start_black(*graphics.draw);
}

void graphics_draw_held() {
    DrawPath *draw = graphics_path();
    GraphicsState &graphics = state().graphics;
    if (draw == nullptr) {
        (void)graphics.record.release();
        return;
    }
    for (const PassStep &step : graphics.record.release()) {
        (void)run_step(*draw, step);
    }
}

void graphics_forget_shown(const char *why) {
    GraphicsState &graphics = state().graphics;
    graphics_draw_held();
    graphics.record.forget();
    if (graphics.held_passes > 0 && graphics.resume_reason == nullptr) {
        graphics.resume_reason = why;
    }
}

void graphics_redraw_lost_target() {
    GraphicsState &graphics = state().graphics;
    if (!has_drawing_device()) {
        return;
    }
    graphics_forget_shown("the render target's contents were lost");
    if (graphics.draw->restore() != 0) {
        // Black until the next frame, rather than whatever the target holds now.
        fill_black(*graphics.draw, whole_buffer(), true);
        graphics.drawn = {0, 0, 0, 0};
        log_line("Graphics: the render target's contents were lost; black until the next frame");
    }
    graphics.shown = false;
    graphics.on_screen = whole_buffer();
    window_handle_repaint();
}

void graphics_close() {
    state().graphics = GraphicsState{};
}

int graphics_present() {
    return present_part(whole_buffer());
}

} // namespace gamelib::detail

using namespace gamelib::detail;

int SetDrawTarget(int target) {
    State &s = state();
    if (!s.running || !has_drawing_device()) {
        return fail("Graphics: no drawing device to select a draw target on");
    }
    if (target != DRAW_TARGET_BACK && target != DRAW_TARGET_FRONT) {
        return fail("Graphics: unknown draw target %d", target);
    }
    // Leaving the visible screen shows it as it is, unless the window already does (every
    // draw on the screen presents at once), which spares start-up a whole-window copy.
    if (target_is_front() && target != DRAW_TARGET_FRONT && !s.graphics.shown) {
        (void)present_changes();
    }
    if (target != s.graphics.target) {
        graphics_forget_shown("the draw target changed");
    }
    s.graphics.target = target;
    s.graphics.area = {0, 0, s.config.width, s.config.height};
    return 0;
}

int ClearScreen(int left, int top, int right, int bottom) {
    State &s = state();
    if (!s.running) {
        return 0;
    }
    DrawPath *draw = graphics_path();
    if (draw == nullptr) {
        return -1;
    }
    GraphicsState &graphics = s.graphics;
    if (left < 0 || top < 0) {
        (void)take_step(*draw, PassStep{}); // the whole buffer
    } else if (right > left && bottom > top) {
        // Only black is added, so the drawn box still holds everything that is not black.
        Rect region = {left, top, right - left, bottom - top};
        PassStep step;
        step.kind = PassStep::Kind::ClearRect;
        if (rect_intersect(region, whole_buffer(), step.rect)) {
            (void)take_step(*draw, step);
        }
    }
    graphics.shown = false;
    show_if_front();
    return 0;
}

int FlipScreen(void) {
    State &s = state();
    if (!s.running || s.window.closed || s.window.must_quit) {
        // The back buffer holds the pass, as though nothing had been held back, and no longer
        // the frame on screen.
        graphics_forget_shown("a flip was refused");
        if (!s.running) {
            return refuse(Mistake::FlipNotStarted, "Graphics: FlipScreen() before InitLibrary()");
        }
        return -1;
    }
    if (!has_drawing_device()) {
        keep_pace_without_path();
        return -1;
    }
    GraphicsState &graphics = s.graphics;
    if (target_is_front()) {
        graphics.record.forget(); // every step has been shown already
    }
    if (graphics.record.pass_is_shown_frame()) {
        hold_frame();
        if (call_observer().flip != nullptr) {
            call_observer().flip();
        }
        return 0;
    }
    graphics_draw_held();
    note_drawing_again();
    // The frame goes out before the timer's wait: the window system's copy (a round trip to
    // the X server) then overlaps the sleep instead of delaying the start of the next pass.
    wait_before_present();
    int result = present_changes();
    if (result != 0 || target_is_front()) {
        graphics.record.forget();
    }
    graphics.record.end_pass(result == 0 && !target_is_front());
    pace_after_present();
    if (result != 0) {
        return fail("Graphics: presenting the frame failed: %s", failure_reason());
    }
    if (call_observer().flip != nullptr) {
        call_observer().flip();
    }
    return 0;
}

int DrawImage(int x, int y, int handle, int transparent) {
    DrawPath *draw = graphics_path();
    if (draw == nullptr) {
        return -1;
    }
    const ImageSlot *slot = image_lookup(handle);
    if (slot == nullptr) {
        return refuse(Mistake::DrawHandle, "Graphics: DrawImage(): %d names no image (%s)", handle,
                      no_image_reason(handle));
    }
    // Only the drawing area is drawn into; it is the whole target outside DrawImageRect().
    Rect visible = {};
    if (!clip_to_area(x, y, slot->width, slot->height, visible)) {
        return 0;
    }
    Rect src = {visible.x - x, visible.y - y, visible.w, visible.h};
    return copy_image(*draw, *slot, src, visible.x, visible.y, transparent, 0, 0);
}

int DrawImageRect(int x, int y, int src_x, int src_y, int width, int height, int handle,
                  int transparent, int mirror_x, int mirror_y) {
    const CallObserver &observer = call_observer();
    if (observer.rect_draw != nullptr) {
        observer.rect_draw(
            {x, y, src_x, src_y, width, height, handle, transparent, mirror_x, mirror_y});
    }
    DrawPath *draw = graphics_path();
    if (draw == nullptr) {
        return -1;
    }
    if (width <= 0 || height <= 0) {
        return refuse(Mistake::RectSize, "Graphics: DrawImageRect(): a %d x %d part draws nothing",
                      width, height);
    }
    const ImageSlot *slot = image_lookup(handle);
    if (slot == nullptr) {
        return refuse(Mistake::RectHandle, "Graphics: DrawImageRect(): %d names no image (%s)",
                      handle, no_image_reason(handle));
    }
    // The destination rectangle, narrowed to the drawing area, is all this draw may touch.
    Rect area = {};
    if (!clip_to_area(x, y, width, height, area)) {
        return 0;
    }
    // In 64 bits, so that any int in is safe. Where each destination pixel of `area` reads
    // from in the image: column src_x lands on x, or on x + width - 1 when mirrored.
    const std::int64_t wanted_x =
        mirror_x != 0 ? std::int64_t{src_x} + (std::int64_t{x} + width - (area.x + area.w))
                      : std::int64_t{src_x} + (area.x - std::int64_t{x});
    const std::int64_t wanted_y =
        mirror_y != 0 ? std::int64_t{src_y} + (std::int64_t{y} + height - (area.y + area.h))
                      : std::int64_t{src_y} + (area.y - std::int64_t{y});
    // The part of the image that lies inside the wanted rectangle.
    const std::int64_t left = std::max<std::int64_t>(wanted_x, 0);
    const std::int64_t top = std::max<std::int64_t>(wanted_y, 0);
    const std::int64_t right = std::min<std::int64_t>(wanted_x + area.w, slot->width);
    const std::int64_t bottom = std::min<std::int64_t>(wanted_y + area.h, slot->height);
    if (left >= right || top >= bottom) {
        return 0;
    }
    Rect src = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                static_cast<int>(bottom - top)};
    // Inside the image and inside the area: every value below fits an int.
    int dst_x = mirror_x != 0 ? area.x + static_cast<int>(wanted_x + area.w - right)
                              : area.x + static_cast<int>(left - wanted_x);
    int dst_y = mirror_y != 0 ? area.y + static_cast<int>(wanted_y + area.h - bottom)
                              : area.y + static_cast<int>(top - wanted_y);
    return copy_image(*draw, *slot, src, dst_x, dst_y, transparent, mirror_x, mirror_y);
}
