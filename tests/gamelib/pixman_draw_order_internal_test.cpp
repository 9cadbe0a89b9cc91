// The software path's two byte orders: a back buffer of B, G, R, A bytes (the desktop's window
// surfaces, XRGB8888) and one of R, G, B, A bytes (a web page's canvas, ABGR8888), each with
// its images converted to its own order at load. The same draws must give the same colours in
// both, to the bit; draw_test.cpp checks the colours themselves on the first.
#include "decode/png_decode.h"
#include "draw/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace gamelib::detail;

constexpr int BUFFER_WIDTH = 12; // pixels
constexpr int BUFFER_HEIGHT = 8;
constexpr int IMAGE_WIDTH = 5;
constexpr int IMAGE_HEIGHT = 3;

// R, G, B, A of each pixel: every channel distinct, black among them (the key colour of an
// image without alpha), alpha opaque, partial and zero.
DecodedImage make_image(bool has_alpha, std::uint8_t seed) {
    DecodedImage image;
    image.width = IMAGE_WIDTH;
    image.height = IMAGE_HEIGHT;
    image.has_alpha = has_alpha;
    for (int i = 0; i < IMAGE_WIDTH * IMAGE_HEIGHT; ++i) {
        const bool black = i % 4 == 1;
        const std::uint8_t alphas[] = {255, 128, 0, 37, 200};
        image.rgba.push_back(black ? 0 : static_cast<std::uint8_t>(seed + 17 * i));
        image.rgba.push_back(black ? 0 : static_cast<std::uint8_t>(seed + 101 + 29 * i));
        image.rgba.push_back(black ? 0 : static_cast<std::uint8_t>(seed + 53 * i));
        image.rgba.push_back(has_alpha ? alphas[i % 5] : 255);
    }
    return image;
}

struct OrderCase {
    const char *name;
    bool has_alpha;
    bool transparent;
    bool mirror_x;
    bool mirror_y;
};

const OrderCase ORDER_CASES[] = {
    {"alpha_blended", true, true, false, false},
    {"alpha_opaque", true, false, false, false},
    {"no_alpha_black_keyed", false, true, false, false},
    {"no_alpha_opaque", false, false, false, false},
    {"alpha_blended_mirrored", true, true, true, true},
};

// R, G, B of every pixel after a background and the case's draw, in a buffer of `format`.
std::vector<std::array<int, 3>> draw_in(Uint32 format, const OrderCase &order_case) {
    SDL_Surface *surface =
        SDL_CreateRGBSurfaceWithFormat(0, BUFFER_WIDTH, BUFFER_HEIGHT, 32, format);
    EXPECT_NE(surface, nullptr);
    DrawPath *path = pixman_draw_make(surface);
    EXPECT_NE(path, nullptr);
    DecodedImage background_pixels = make_image(false, 90);
    DecodedImage drawn_pixels = make_image(order_case.has_alpha, 7);
    PathImage *background = path->make_image(background_pixels);
    PathImage *drawn = path->make_image(drawn_pixels);
    const Rect whole = {0, 0, IMAGE_WIDTH, IMAGE_HEIGHT};
    path->clear({0, 0, BUFFER_WIDTH, BUFFER_HEIGHT}, true);
    // Something under the draw that is neither black nor one colour.
    for (int y = 0; y < BUFFER_HEIGHT; y += IMAGE_HEIGHT) {
        for (int x = 0; x < BUFFER_WIDTH; x += IMAGE_WIDTH) {
            const Rect part = {0, 0, std::min(IMAGE_WIDTH, BUFFER_WIDTH - x),
                               std::min(IMAGE_HEIGHT, BUFFER_HEIGHT - y)};
            (void)path->draw(*background, part, x, y, false, false, false);
        }
    }
    (void)path->draw(*drawn, whole, 3, 2, order_case.transparent, order_case.mirror_x,
                     order_case.mirror_y);
    path->flush();

    std::vector<std::array<int, 3>> colours;
    for (int y = 0; y < BUFFER_HEIGHT; ++y) {
        const auto *row = static_cast<const std::uint8_t *>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < BUFFER_WIDTH; ++x) {
            Uint8 r = 0, g = 0, b = 0;
            Uint32 pixel = 0;
            std::memcpy(&pixel, row + x * 4, sizeof pixel);
            SDL_GetRGB(pixel, surface->format, &r, &g, &b);
            colours.push_back({r, g, b});
        }
    }
    path->free_image(drawn, false);
    path->free_image(background, false);
    delete path;
    SDL_FreeSurface(surface);
    return colours;
}

class DrawOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DrawOrderTest, RgbaBytesGiveTheColoursOfBgraBytes) {
    const OrderCase &order_case = GetParam();
    const auto bgra = draw_in(SDL_PIXELFORMAT_RGB888, order_case);
    const auto rgba = draw_in(SDL_PIXELFORMAT_ABGR8888, order_case);
    ASSERT_EQ(bgra.size(), rgba.size());
    for (size_t i = 0; i < bgra.size(); ++i) {
        ASSERT_EQ(rgba[i], bgra[i]) << order_case.name << ": pixel (" << i % BUFFER_WIDTH << ", "
                                    << i / BUFFER_WIDTH << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawOrderTest, ::testing::ValuesIn(ORDER_CASES),
                         [](const ::testing::TestParamInfo<OrderCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
