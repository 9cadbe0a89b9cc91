// The spiral bullet pattern. For now only the shape of the step: the table and the spiral
// state come with the pattern itself.
#include "pattern/pattern.h"

void PatternReset(void) {}

void PatternStep(void) {}
