// The spiral bullet pattern: a table of 100 bullets laid out on an Archimedean spiral.
#ifndef PATTERN_H
#define PATTERN_H

// Set every bullet active and back to the centre, and the spiral to its starting spread.
void PatternReset(void);

// Advance the spiral by one frame, lay the bullets out and draw every active one.
void PatternStep(void);

#endif // PATTERN_H
