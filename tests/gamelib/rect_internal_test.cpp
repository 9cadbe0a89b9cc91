// The core's rectangle operations (draw/rect.h), against SDL2's own rectangle functions as the
// reference: the core clipped with those before, so any difference would move a pixel.
#include "draw/rect.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using gamelib::detail::Rect;

struct RectCase {
    const char *name;
    Rect a, b;
};

// Half-open edges decide the near misses: columns 0 to 9 against a start at 10 share nothing,
// while a start at 9 leaves the intersection 9,0 1x5.
const RectCase RECT_CASES[] = {
    {"Overlapping", {0, 0, 10, 10}, {5, 5, 10, 10}},
    {"Inside", {2, 3, 4, 5}, {0, 0, 640, 480}},
    {"Same", {1, 1, 3, 3}, {1, 1, 3, 3}},
    {"TouchingEdgesOnly", {0, 0, 10, 10}, {10, 0, 5, 5}},
    {"OneColumnOverlap", {0, 0, 10, 10}, {9, 0, 5, 5}},
    {"Apart", {0, 0, 2, 2}, {100, 100, 2, 2}},
    {"NegativeCorner", {-5, -7, 10, 10}, {0, 0, 640, 480}},
    {"FirstEmptyWidth", {3, 3, 0, 9}, {0, 0, 10, 10}},
    {"SecondEmptyHeight", {0, 0, 10, 10}, {3, 3, 9, 0}},
    {"NegativeSize", {5, 5, -3, 4}, {0, 0, 10, 10}},
    {"BothEmpty", {5, 5, 0, 0}, {1, 1, -1, 2}},
    {"FarCorners", {-100, 50, 1, 1}, {200, -30, 2, 3}},
};

SDL_Rect sdl(const Rect &r) {
    return {r.x, r.y, r.w, r.h};
}

// Lets whole rectangles be compared in one check, with a failure printed as position and size,
// such as 9,0 1x5.
std::string text(const Rect &r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
           std::to_string(r.h);
}

class RectOps : public ::testing::TestWithParam<RectCase> {};

TEST_P(RectOps, AgreeWithSdlBothWays) {
    const RectCase &c = GetParam();
    // The swapped pass catches a result that depends on argument order, and puts the second
    // rectangle through the emptiness check too.
    for (const auto &[first, second] : {std::pair{c.a, c.b}, std::pair{c.b, c.a}}) {
        const SDL_Rect sa = sdl(first), sb = sdl(second);
        SDL_Rect want = {};
        const bool want_any = SDL_IntersectRect(&sa, &sb, &want) == SDL_TRUE;
        Rect got;
        const bool got_any = gamelib::detail::rect_intersect(first, second, got);
        ASSERT_EQ(got_any, want_any) << text(first) << " and " << text(second);
        // Without an overlap only the returned flag has to agree; the output rectangle is not
        // compared.
        if (want_any) {
            EXPECT_EQ(text(got), text({want.x, want.y, want.w, want.h})) << "intersection";
        }

        // Zeroed first, so two empty inputs are expected to give 0,0 0x0. FarCorners spans x -100
        // to 202 and y -30 to 51, giving -100,-30 302x81.
        SDL_Rect want_union = {};
        SDL_UnionRect(&sa, &sb, &want_union);
        EXPECT_EQ(text(gamelib::detail::rect_union(first, second)),
                  text({want_union.x, want_union.y, want_union.w, want_union.h}))
            << "union of " << text(first) << " and " << text(second);
        EXPECT_EQ(gamelib::detail::rect_empty(first), SDL_RectEmpty(&sa) == SDL_TRUE);
    }
}

// Each name becomes part of a test's name, so it must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, RectOps, ::testing::ValuesIn(RECT_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
