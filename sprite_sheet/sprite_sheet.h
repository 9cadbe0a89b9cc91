// The sprite sheet: the program's one image, loaded at start-up and drawn from every frame.
#ifndef SPRITE_SHEET_H
#define SPRITE_SHEET_H

// Relative to the working directory, as the program is started.
constexpr const char *SHEET_PATH = "data/texture/bullet2.png";

constexpr int BULLET_CELL_X = 0; // top-left of the bullet cell in the sheet, pixels
constexpr int BULLET_CELL_Y = 32;
constexpr int BULLET_CELL_SIZE = 32; // width and height, pixels

// Handle of the loaded sheet: the load's result as it came (-1 when it failed), -1 after release.
extern int SheetHandle;

// Load the sheet into SheetHandle, unchecked.
void SheetLoad(void);

// Draw the whole sheet opaque with its top-left at the back buffer's origin; the draw's result.
int SheetDraw(void);

// Draw the bullet cell with its top-left at (x, y), honouring the sheet's transparency.
void SheetDrawBullet(int x, int y);

// Release the sheet and set SheetHandle to -1.
void SheetRelease(void);

#endif // SPRITE_SHEET_H
