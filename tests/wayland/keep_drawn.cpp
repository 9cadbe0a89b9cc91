// keep_drawn: a gamelib program whose draws stay on screen without being drawn again, for
// test_keep_drawn.py. The first frame draws the whole sheet at the origin; each of the next
// DOT_COUNT frames adds one bullet cell at (DOT_X + DOT_STEP * n, DOT_Y), nothing is ever
// cleared, and from then on it only flips. With the marker sheet every draw leaves one white
// dot, so the window must end up showing all of them, whichever buffer it was drawn in.
//
// Prints four empty lines (where spiral prints its start-up lines), then "0" for each flip,
// unbuffered, as spiral does. Ends with Escape or the window's close: status 0; 255 when the
// library cannot start or the sheet does not load.
#include "gamelib.h"

#include <cstdio>

namespace {

constexpr const char *SHEET_PATH = "data/texture/bullet2.png";
constexpr int WIDTH = 1280; // pixels
constexpr int HEIGHT = 960;
constexpr int DOT_COUNT = 40; // frames that each add one dot
constexpr int DOT_X = 100;    // pixels: the first dot's place, and the step to the next
constexpr int DOT_Y = 300;
constexpr int DOT_STEP = 25;
constexpr int CELL_TOP = 32; // the bullet cell in the sheet, pixels
constexpr int CELL_SIZE = 32;

} // namespace

int main() {
    (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
    (void)ChangeWindowMode(1);
    (void)SetScreenMode(WIDTH, HEIGHT, 32, 60);
    if (InitLibrary() == -1) {
        return 255;
    }
    (void)SetDrawTarget(DRAW_TARGET_BACK);
    int sheet = LoadImageFile(SHEET_PATH, 0);
    if (sheet < 0) {
        (void)ShutdownLibrary();
        return 255;
    }
    std::printf("\n\n\n\n");
    for (int frame = 0; PumpMessages() == 0 && IsKeyDown(KEY_ESCAPE) == 0; ++frame) {
        if (frame == 0) {
            (void)DrawImage(0, 0, sheet, 1);
        } else if (frame <= DOT_COUNT) {
            (void)DrawImageRect(DOT_X + DOT_STEP * frame, DOT_Y, 0, CELL_TOP, CELL_SIZE, CELL_SIZE,
                                sheet, 1, 0, 0);
        }
        std::printf("0");
        (void)FlipScreen();
    }
    (void)ReleaseImage(sheet, 0);
    (void)ShutdownLibrary();
    return 0;
}
