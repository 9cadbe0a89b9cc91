// The spiral bullet pattern: a table of 100 bullets laid out on an Archimedean spiral about
// (400, 300) that widens while it turns for 301 frames, narrows while it turns back for 50,
// and then holds still.
//
// The bullet table and the spiral state are process-wide and belong to pattern.cpp; nothing
// else in the program reads them, so they are not declared here.
#ifndef PATTERN_H
#define PATTERN_H

constexpr int BULLET_COUNT = 100; // entries in the bullet table

// Set every bullet active and back to the centre, and the spiral to its starting spread.
// Runs once, after the sheet is loaded and before the first step. Leaves the rotation alone.
void PatternReset(void);

// Advance the spiral by one frame, lay the bullets out and draw every active one from the
// sheet's bullet cell, in ascending index order. Ignores the draws' results.
void PatternStep(void);

#endif // PATTERN_H
