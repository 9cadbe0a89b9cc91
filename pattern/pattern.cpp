// The spiral bullet pattern: the bullet table, the spiral state and the per-frame step that
// moves the spiral, lays the 100 bullets out on it and draws them.
//
// Bullet k sits at angle k * 10 degrees + Rotation and at distance (k / 100) * Spread from the
// centre, so the table winds 2.75 turns outward. Every frame's positions are a function of
// Spread and Rotation alone; nothing of the previous frame's layout is reused.
//
// The positions are meant to come out the same to the last bit on every machine, so each
// operation below is spelt out in the precision it rounds in: stored positions and the spiral
// state in float, angles, cosine and sine in double, pixels by truncation toward zero. That
// needs IEEE arithmetic with no excess precision, no fast math and no fused multiply-add; the
// build compiles this file with -ffp-contract=off -fno-fast-math, and the checks below refuse
// the settings the preprocessor can see (fast math, excess precision).
//
// DEPENDS ON:   sprite_sheet (the bullet cell draw and SheetHandle, through SheetDrawBullet),
//               the C++ standard library's double-precision cos and sin.
// LEAVES OUT:   loading or checking the sheet, and the draws' results: a missing sheet only
//               means missing bullets, and the spiral moves on all the same.
#include "pattern/pattern.h"

#include <cfloat>
#include <cmath>

#include "sprite_sheet/sprite_sheet.h"

#ifdef __FAST_MATH__
#error "pattern.cpp must not be built with fast math: the spiral's positions would drift"
#endif
static_assert(FLT_EVAL_METHOD == 0,
              "pattern.cpp needs float and double arithmetic rounded to their own precision");

//------------------------------------------------------------------------------------
// Constants
//------------------------------------------------------------------------------------

constexpr float INITIAL_SPREAD = 20.0f;         // px, radius scale after the reset
constexpr float SPREAD_STEP = 0.5f;             // px per frame, widening (+) and narrowing (-)
constexpr float ROTATION_STEP = 0.05f;          // rad per frame, clockwise while widening
constexpr int LAST_WIDENING_PHASE_FRAME = 300;  // steps taken, last value that still widens
constexpr int LAST_NARROWING_PHASE_FRAME = 350; // steps taken, last value that still narrows
constexpr float RADIUS_DIVISOR = 100.0f;        // bullet index whose radius would be one Spread
constexpr float CENTRE_X = 400.0f;              // px, back-buffer x of the spiral's centre
constexpr float CENTRE_Y = 300.0f;              // px, back-buffer y of the spiral's centre
// rad between neighbouring bullets: pi / 18 (10 degrees) rounded to double
constexpr double BULLET_ANGLE_STEP = 0.17453292519943295;

//------------------------------------------------------------------------------------
// State
//------------------------------------------------------------------------------------

float BulletX[BULLET_COUNT] = {};              // px, back-buffer x of bullet k's cell top-left
float BulletY[BULLET_COUNT] = {};              // px, back-buffer y of the same corner
unsigned char BulletActive[BULLET_COUNT] = {}; // non-zero: bullet k is drawn

float Spread = INITIAL_SPREAD; // px: bullet k lies (k / 100) * Spread from the centre
float Rotation = 0.0f;         // rad, clockwise on screen, added to every bullet's angle
int PhaseFrame = 0;            // steps taken in the widening and narrowing phases, 0..351

//------------------------------------------------------------------------------------
// Step stages
//------------------------------------------------------------------------------------

// The phase is chosen from PhaseFrame as it stands before this step. Each sum is rounded to
// float and stored, so Rotation carries the rounding of every earlier step; the held spiral's
// pixels depend on that, and would differ if it were step count * 0.05 or kept in double.
static void AdvanceSpiral(void) {
    if (PhaseFrame <= LAST_WIDENING_PHASE_FRAME) {
        Spread = Spread + SPREAD_STEP;
        Rotation = Rotation + ROTATION_STEP;
        PhaseFrame = PhaseFrame + 1;
    } else if (PhaseFrame <= LAST_NARROWING_PHASE_FRAME) {
        Spread = Spread - SPREAD_STEP;
        Rotation = Rotation - ROTATION_STEP;
        PhaseFrame = PhaseFrame + 1;
    }
    // Otherwise the spiral holds still for the rest of the run
}

static void LayOutBullets(void) {
    for (int k = 0; k < BULLET_COUNT; ++k) {
        // The angle is left unreduced (up to about 32.3 rad); cos and sin take it as it is
        const double angle =
            static_cast<double>(k) * BULLET_ANGLE_STEP + static_cast<double>(Rotation);
        const float radius = (static_cast<float>(k) / RADIUS_DIVISOR) * Spread;
        BulletX[k] = static_cast<float>(std::cos(angle) * static_cast<double>(radius) +
                                        static_cast<double>(CENTRE_X));
        BulletY[k] = static_cast<float>(std::sin(angle) * static_cast<double>(radius) +
                                        static_cast<double>(CENTRE_Y));
    }
}

// Ascending order, so that where cells overlap the higher index lies on top. The cell draw is
// DrawImageRect(x, y, 0, 32, 32, 32, SheetHandle, 1, 0, 0), in SheetDrawBullet.
static void DrawBullets(void) {
    for (int k = 0; k < BULLET_COUNT; ++k) {
        if (BulletActive[k] != 0) {
            SheetDrawBullet(static_cast<int>(BulletX[k]), static_cast<int>(BulletY[k]));
        }
    }
}

//------------------------------------------------------------------------------------
// Reset and step
//------------------------------------------------------------------------------------

void PatternReset(void) {
    for (int k = 0; k < BULLET_COUNT; ++k) {
        BulletActive[k] = 1;
        BulletX[k] = CENTRE_X;
        BulletY[k] = CENTRE_Y;
    }
    Spread = INITIAL_SPREAD;
    PhaseFrame = 0;
}

void PatternStep(void) {
    AdvanceSpiral();
    LayOutBullets();
    DrawBullets();
}
