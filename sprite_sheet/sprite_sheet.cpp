// The sprite sheet: every draw and the release take whatever SheetHandle holds, so after a
// failed load each of them fails cleanly with -1 and the program runs on with nothing drawn.
#include "sprite_sheet/sprite_sheet.h"

#include "gamelib.h"

int SheetHandle = -1;

void SheetLoad(void) {
    SheetHandle = LoadImageFile(SHEET_PATH, 0);
}

int SheetDraw(void) {
    return DrawImage(0, 0, SheetHandle, 0);
}

void SheetDrawBullet(int x, int y) {
    (void)DrawImageRect(x, y, BULLET_CELL_X, BULLET_CELL_Y, BULLET_CELL_SIZE, BULLET_CELL_SIZE,
                        SheetHandle, 1, 0, 0);
}

void SheetRelease(void) {
    (void)ReleaseImage(SheetHandle, 0);
    SheetHandle = -1;
}
