// The GPU path's render target lost and drawn again, on a real window: the library on SDL's
// window backend with GAMELIB_RENDERER=gpu (tests/window/test_render_reset.py starts this on an
// Xvfb of its own). Each case draws a frame, reads the render target back as the truth, then
// does what a lost device leaves behind - magenta in the target and in the window, and for a
// device reset in the image's texture too - and injects SDL's event with SDL_PushEvent. After
// the next look at the message queue the back buffer and the window must both show the frame
// again, exactly, and the next frame must draw as before.
//
// DEPENDENCIES: an X display (DISPLAY), OpenGL there (Mesa's llvmpipe), Xlib to read the
//               window's pixels.
#include "gamelib.h"
#include "core/services.h"
#include "core/state.h"
#include "draw/paths.h"
#include "support/png_fixture.h"

// GoogleTest before Xlib, whose macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace gamelib::detail;

constexpr int WIDTH = 64; // the back buffer and the window's client area, pixels
constexpr int HEIGHT = 48;
constexpr std::uint32_t MAGENTA = 0xFFFF00FF; // ARGB8888: what a lost target is left with

// 4 x 4, every pixel part transparent, so a draw made twice, or left out, shows.
std::vector<std::uint8_t> sprite_png(int shade) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(60 * x + shade),
                                     static_cast<std::uint8_t>(60 * y), 200,
                                     static_cast<std::uint8_t>(30 * (x + y) + 40)});
        }
    }
    return fixture::make_rgba_png(4, 4, rgba);
}

// The library's one window (SDL numbers the windows of each video start-up from 1), and the
// renderer the GPU path draws with.
SDL_Renderer *renderer() {
    SDL_Window *window = SDL_GetWindowFromID(1);
    return window != nullptr ? SDL_GetRenderer(window) : nullptr;
}

// The render target (the back buffer), as ARGB8888 words without alpha.
std::vector<std::uint32_t> target_pixels() {
    std::vector<std::uint32_t> pixels(WIDTH * HEIGHT);
    EXPECT_EQ(SDL_RenderReadPixels(renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                   WIDTH * 4),
              0)
        << SDL_GetError();
    for (std::uint32_t &pixel : pixels) {
        pixel &= 0xFFFFFF;
    }
    return pixels;
}

// What the X server shows in the window, as 0xRRGGBB words.
std::vector<std::uint32_t> window_pixels() {
    SDL_Window *window = SDL_GetWindowFromID(1);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    std::vector<std::uint32_t> pixels;
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        ADD_FAILURE() << "no X11 window";
        return pixels;
    }
    XSync(info.info.x11.display, False);
    XImage *image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, WIDTH, HEIGHT,
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        ADD_FAILURE() << "XGetImage failed";
        return pixels;
    }
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    return pixels;
}

// What a lost device leaves: magenta in the render target and in the window.
void spoil_target_and_window() {
    SDL_Texture *back_buffer = SDL_GetRenderTarget(renderer());
    ASSERT_NE(back_buffer, nullptr);
    (void)SDL_SetRenderDrawBlendMode(renderer(), SDL_BLENDMODE_NONE);
    (void)SDL_SetRenderDrawColor(renderer(), 255, 0, 255, 255);
    ASSERT_EQ(SDL_RenderFillRect(renderer(), nullptr), 0);
    ASSERT_EQ(SDL_SetRenderTarget(renderer(), nullptr), 0);
    ASSERT_EQ(SDL_RenderClear(renderer()), 0);
    SDL_RenderPresent(renderer());
    ASSERT_EQ(SDL_SetRenderTarget(renderer(), back_buffer), 0);
    ASSERT_EQ(window_pixels(), std::vector<std::uint32_t>(WIDTH * HEIGHT, MAGENTA & 0xFFFFFF));
}

// ... and in an image's texture, as a device reset leaves every texture.
void spoil_texture(int handle) {
    const ImageSlot *slot = image_lookup(handle);
    ASSERT_NE(slot, nullptr);
    std::vector<std::uint32_t> magenta(static_cast<size_t>(slot->width) * slot->height, MAGENTA);
    ASSERT_EQ(SDL_UpdateTexture(sdl_renderer_draw_texture(*slot->image), nullptr, magenta.data(),
                                slot->width * 4),
              0);
}

struct ResetCase {
    const char *name;
    Uint32 event;
    // Draws the frame from the images loaded (a, b); the flip follows.
    std::function<void(int a, int b)> draw;
};

void plain_frame(int a, int b) {
    // A frame before the whole clear, which the redraw must leave out
    ASSERT_EQ(DrawImage(40, 30, b, 1), 0);
    ASSERT_EQ(ClearScreen(), 0);
    ASSERT_EQ(DrawImage(5, 7, a, 1), 0);
    // Twice at one place, blended, mirrored: the second blends over the first
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(DrawImageRect(20, 10, 1, 1, 3, 2, a, 1, 1, 0), 0);
    }
    ASSERT_EQ(DrawImage(30, 20, b, 0), 0);
    ASSERT_EQ(ClearScreen(6, 8, 8, 9), 0);
}

void long_frame(int a, int b) {
    // More draws than the library keeps: the target is read back once on the way
    ASSERT_EQ(ClearScreen(), 0);
    for (int i = 0; i < REDRAW_STEP_LIMIT + 500; ++i) {
        ASSERT_EQ(DrawImage((i * 7) % (WIDTH - 4), (i * 3) % (HEIGHT - 4), i % 3 == 0 ? b : a, 1),
                  0);
    }
}

void frame_with_released_image(int a, int b) {
    // b is released after it was drawn: the frame still shows it
    ASSERT_EQ(ClearScreen(), 0);
    ASSERT_EQ(DrawImage(10, 10, b, 1), 0);
    ASSERT_EQ(DrawImage(12, 11, a, 1), 0);
    ASSERT_EQ(ReleaseImage(b, 0), 0);
}

const ResetCase RESET_CASES[] = {
    {"targets_reset", SDL_RENDER_TARGETS_RESET, plain_frame},
    {"device_reset", SDL_RENDER_DEVICE_RESET, plain_frame},
    {"targets_reset_after_many_draws", SDL_RENDER_TARGETS_RESET, long_frame},
    {"device_reset_after_many_draws", SDL_RENDER_DEVICE_RESET, long_frame},
    {"targets_reset_after_a_release", SDL_RENDER_TARGETS_RESET, frame_with_released_image},
    {"device_reset_after_a_release", SDL_RENDER_DEVICE_RESET, frame_with_released_image},
};

class RenderResetTest : public ::testing::TestWithParam<ResetCase> {
protected:
    void SetUp() override {
        cwd_ = std::make_unique<fixture::WorkingDirectory>(scratch_.path());
        fixture::write_file(scratch_.file("a.png"), sprite_png(0));
        fixture::write_file(scratch_.file("b.png"), sprite_png(50));
        ASSERT_EQ(ChangeWindowMode(1), 0);
        ASSERT_EQ(SetScreenMode(WIDTH, HEIGHT, 32, 60), 0);
        ASSERT_EQ(InitLibrary(), 0) << fixture::read_file(scratch_.file("Log.txt"));
        ASSERT_NE(renderer(), nullptr) << "not on the GPU path: GAMELIB_RENDERER=gpu?";
        ASSERT_EQ(SetDrawTarget(DRAW_TARGET_BACK), 0);
    }

    void TearDown() override {
        (void)ShutdownLibrary();
        cwd_.reset();
    }

    std::string log_text() const { return fixture::read_file(scratch_.file("Log.txt")); }

    fixture::ScratchDir scratch_;
    std::unique_ptr<fixture::WorkingDirectory> cwd_;
};

TEST_P(RenderResetTest, NextLookAtTheQueueShowsTheFrameAgain) {
    const ResetCase &c = GetParam();
    int a = LoadImageFile("a.png", 0);
    int b = LoadImageFile("b.png", 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    c.draw(a, b);
    ASSERT_EQ(FlipScreen(), 0);
    ASSERT_EQ(PumpMessages(), 0);
    std::vector<std::uint32_t> frame = target_pixels();
    ASSERT_NE(frame, std::vector<std::uint32_t>(WIDTH * HEIGHT, 0)) << "nothing drawn";

    spoil_target_and_window();
    if (c.event == SDL_RENDER_DEVICE_RESET) {
        spoil_texture(a);
    }
    SDL_Event event = {};
    event.type = c.event;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    ASSERT_EQ(PumpMessages(), 0);

    EXPECT_EQ(target_pixels(), frame) << "the back buffer\n" << log_text();
    EXPECT_EQ(window_pixels(), frame) << "the window\n" << log_text();
    EXPECT_NE(log_text().find("Graphics: the render target's contents were lost; drawn again"),
              std::string::npos)
        << log_text();

    // The next frame draws as the first did (with the textures made again after a device
    // reset); a released image comes back for it.
    if (c.draw == nullptr) {
        return;
    }
    ASSERT_EQ(ClearScreen(), 0);
    int b_again = b;
    if (image_lookup(b) == nullptr) {
        b_again = LoadImageFile("b.png", 0);
        ASSERT_GE(b_again, 0);
    }
    c.draw(a, b_again);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(target_pixels(), frame) << "the frame after\n" << log_text();
}

// A device reset after which the back buffer cannot be made again (here: the window's size
// beyond what a texture may have) ends the process with status 1 and a line, never as a run
// the user ended (0). Disabled: test_render_reset.py runs it alone
// (--gtest_also_run_disabled_tests) and looks at how the process ended.
TEST_F(RenderResetTest, DISABLED_DeviceResetWithNoBackBufferAgainEndsTheProcess) {
    state().config.width = 1 << 20;
    SDL_Event event = {};
    event.type = SDL_RENDER_DEVICE_RESET;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    (void)PumpMessages();
    ADD_FAILURE() << "the run went on after the device reset\n" << log_text();
}

INSTANTIATE_TEST_SUITE_P(Events, RenderResetTest, ::testing::ValuesIn(RESET_CASES),
                         [](const ::testing::TestParamInfo<ResetCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
