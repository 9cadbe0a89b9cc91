// The spiral's state, bit for bit: Spread, Rotation and PhaseFrame at the phase boundaries and
// long into the held state, and the exact stored positions the held spiral is known by.
//
// These tests peek at pattern.cpp's process-wide state, which no header declares, so they
// declare it here themselves. The expected values are worked out independently of this code
// and given as exact decimals (every one of them is a float), never recomputed from it.
//
// No library runs here: SheetHandle stays -1, so every bullet draw fails, which must not stop
// the spiral from moving on. The drawn pixels are checked in pattern_draw_test.cpp.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "pattern/pattern.h"
#include "sprite_sheet/sprite_sheet.h"

extern float BulletX[BULLET_COUNT];
extern float BulletY[BULLET_COUNT];
extern unsigned char BulletActive[BULLET_COUNT];
extern float Spread;
extern float Rotation;
extern int PhaseFrame;

namespace {

// An exact decimal as a float; fails the test if the decimal is not exactly representable,
// so a mistyped fixture cannot pass by rounding to the right neighbour.
float ExactFloat(const char *decimal) {
    const double value = std::strtod(decimal, nullptr);
    const float single = static_cast<float>(value);
    EXPECT_EQ(static_cast<double>(single), value) << decimal << " is not exactly a float";
    return single;
}

// Equal bit patterns, reported with enough digits to tell neighbouring floats apart.
::testing::AssertionResult SameBits(const char *actual_expr, const char *expected_expr,
                                    float actual, float expected) {
    if (std::bit_cast<std::uint32_t>(actual) == std::bit_cast<std::uint32_t>(expected)) {
        return ::testing::AssertionSuccess();
    }
    char text[240];
    std::snprintf(text, sizeof text, "%s is %.17g (bits 0x%08x), want %s = %.17g (bits 0x%08x)",
                  actual_expr, static_cast<double>(actual), std::bit_cast<std::uint32_t>(actual),
                  expected_expr, static_cast<double>(expected),
                  std::bit_cast<std::uint32_t>(expected));
    return ::testing::AssertionFailure() << text;
}

// The program starts with Rotation at 0 and never resets it; earlier tests in this process
// have moved it, so put it back before the one reset a run has.
void RunFromStart(int frames) {
    SheetHandle = -1;
    Rotation = 0.0f;
    PatternReset();
    for (int frame = 1; frame <= frames; ++frame) {
        PatternStep();
    }
}

//------------------------------------------------------------------------------------
// Spiral state after frame n
//------------------------------------------------------------------------------------

struct StateCase {
    const char *name;
    int frame;            // frames stepped since the reset
    int phase_frame;      // PhaseFrame after that frame's step
    const char *spread;   // px, exact
    const char *rotation; // rad, exact single-precision value
};

const StateCase STATE_CASES[] = {
    {"Frame1FirstWidening", 1, 1, "20.5", "0.0500000007450580596923828125"},
    {"Frame2", 2, 2, "21.0", "0.100000001490116119384765625"},
    {"Frame300", 300, 300, "170.0", "15.00003910064697265625"},
    {"Frame301LastWidening", 301, 301, "170.5", "15.0500392913818359375"},
    {"Frame302FirstNarrowing", 302, 302, "170.0", "15.00003910064697265625"},
    {"Frame350", 350, 350, "146.0", "12.60002994537353515625"},
    {"Frame351LastNarrowing", 351, 351, "145.5", "12.550029754638671875"},
    {"Frame352FirstHeld", 352, 351, "145.5", "12.550029754638671875"},
    {"Frame10000Held", 10000, 351, "145.5", "12.550029754638671875"},
};

void PrintTo(const StateCase &c, std::ostream *os) {
    *os << c.name;
}

class SpiralState : public ::testing::TestWithParam<StateCase> {};

TEST_P(SpiralState, MatchesWorkedValues) {
    const StateCase &c = GetParam();
    RunFromStart(c.frame);
    EXPECT_EQ(PhaseFrame, c.phase_frame);
    EXPECT_PRED_FORMAT2(SameBits, Spread, ExactFloat(c.spread));
    EXPECT_PRED_FORMAT2(SameBits, Rotation, ExactFloat(c.rotation));
    // Bullet 0 has radius 0 in every frame: exactly the centre, whatever the rotation
    EXPECT_PRED_FORMAT2(SameBits, BulletX[0], 400.0f);
    EXPECT_PRED_FORMAT2(SameBits, BulletY[0], 300.0f);
}

INSTANTIATE_TEST_SUITE_P(Frames, SpiralState, ::testing::ValuesIn(STATE_CASES),
                         [](const ::testing::TestParamInfo<StateCase> &info) {
                             return std::string(info.param.name);
                         });

//------------------------------------------------------------------------------------
// Stored positions of the held spiral
//------------------------------------------------------------------------------------

enum class Axis { X, Y };

struct HeldPositionCase {
    const char *name;
    int frame;
    int bullet;
    Axis axis;
    const char *stored; // px, exact
};

// Bullets 35 and 98 sit just across a pixel edge: with Rotation at 12.55 exactly (as step count
// * 0.05 or accumulated in double would give) they would store 449.99... and 160.00... instead.
// Bullet 99's y and bullet 2's y are the ones that rounding instead of truncating would move.
const HeldPositionCase HELD_POSITION_CASES[] = {
    {"Frame351Bullet99X", 351, 99, Axis::X, "397.646270751953125"},
    {"Frame351Bullet99Y", 351, 99, Axis::Y, "155.9742279052734375"},
    {"Frame351Bullet2X", 351, 2, Axis::X, "402.750396728515625"},
    {"Frame351Bullet2Y", 351, 2, Axis::Y, "300.950469970703125"},
    {"Frame351Bullet35X", 351, 35, Axis::X, "450.000152587890625"},
    {"Frame351Bullet98Y", 351, 98, Axis::Y, "159.999603271484375"},
    {"Frame10000Bullet99X", 10000, 99, Axis::X, "397.646270751953125"},
    {"Frame10000Bullet99Y", 10000, 99, Axis::Y, "155.9742279052734375"},
    {"Frame10000Bullet35X", 10000, 35, Axis::X, "450.000152587890625"},
    {"Frame10000Bullet98Y", 10000, 98, Axis::Y, "159.999603271484375"},
};

void PrintTo(const HeldPositionCase &c, std::ostream *os) {
    *os << c.name;
}

class HeldPosition : public ::testing::TestWithParam<HeldPositionCase> {};

TEST_P(HeldPosition, IsStoredExactly) {
    const HeldPositionCase &c = GetParam();
    RunFromStart(c.frame);
    const float stored = c.axis == Axis::X ? BulletX[c.bullet] : BulletY[c.bullet];
    EXPECT_PRED_FORMAT2(SameBits, stored, ExactFloat(c.stored));
}

INSTANTIATE_TEST_SUITE_P(Bullets, HeldPosition, ::testing::ValuesIn(HELD_POSITION_CASES),
                         [](const ::testing::TestParamInfo<HeldPositionCase> &info) {
                             return std::string(info.param.name);
                         });

//------------------------------------------------------------------------------------
// The whole held table
//------------------------------------------------------------------------------------

struct StoredPosition {
    float x, y; // px
};

// Every bullet of the held spiral as stored, from a separate reference implementation of the
// layout (float and double emulated apart from this code). The drawn pixels would survive a
// last-bit slip, say a radius kept in double; these values would not.
const StoredPosition HELD_TABLE[BULLET_COUNT] = {
    {0x1.9p+8f, 0x1.2cp+8f},          // 0
    {0x1.916fd4p+8f, 0x1.2c3aaep+8f}, // 1
    {0x1.92c01ap+8f, 0x1.2cf352p+8f}, // 2
    {0x1.93d0bcp+8f, 0x1.2e1ed6p+8f}, // 3
    {0x1.9484d8p+8f, 0x1.2faaecp+8f}, // 4
    {0x1.94c448p+8f, 0x1.317eeep+8f}, // 5
    {0x1.947ceap+8f, 0x1.337cf2p+8f}, // 6
    {0x1.93a3bp+8f, 0x1.358338p+8f},  // 7
    {0x1.923554p+8f, 0x1.376db8p+8f}, // 8
    {0x1.9036c8p+8f, 0x1.3917ep+8f},  // 9
    {0x1.8db538p+8f, 0x1.3a5e4ap+8f}, // 10
    {0x1.8ac5cp+8f, 0x1.3b2092p+8f},  // 11
    {0x1.8784acp+8f, 0x1.3b42eep+8f}, // 12
    {0x1.84147ep+8f, 0x1.3aafbcp+8f}, // 13
    {0x1.809c98p+8f, 0x1.3958c8p+8f}, // 14
    {0x1.7d47a2p+8f, 0x1.37384ap+8f}, // 15
    {0x1.7a41cap+8f, 0x1.345192p+8f}, // 16
    {0x1.77b6d6p+8f, 0x1.30b152p+8f}, // 17
    {0x1.75d042p+8f, 0x1.2c6d8ep+8f}, // 18
    {0x1.74b34p+8f, 0x1.27a51ep+8f},  // 19
    {0x1.747ef8p+8f, 0x1.227edp+8f},  // 20
    {0x1.754aep+8f, 0x1.1d282cp+8f},  // 21
    {0x1.77256p+8f, 0x1.17d3eap+8f},  // 22
    {0x1.7a12b6p+8f, 0x1.12b82p+8f},  // 23
    {0x1.7e0c56p+8f, 0x1.0e0c38p+8f}, // 24
    {0x1.83008cp+8f, 0x1.0a06cap+8f}, // 25
    {0x1.88d2bp+8f, 0x1.06db66p+8f},  // 26
    {0x1.8f5baap+8f, 0x1.04b862p+8f}, // 27
    {0x1.966afcp+8f, 0x1.03c4c8p+8f}, // 28
    {0x1.9dc81ep+8f, 0x1.041e8p+8f},  // 29
    {0x1.a53454p+8f, 0x1.05d8aep+8f}, // 30
    {0x1.ac6caap+8f, 0x1.08fa7ap+8f}, // 31
    {0x1.b32c5ap+8f, 0x1.0d7e36p+8f}, // 32
    {0x1.b92f34p+8f, 0x1.1350f6p+8f}, // 33
    {0x1.be3434p+8f, 0x1.1a52acp+8f}, // 34
    {0x1.c2000ap+8f, 0x1.2256b2p+8f}, // 35
    {0x1.c45f7ep+8f, 0x1.2b24e4p+8f}, // 36
    {0x1.c529aep+8f, 0x1.347b16p+8f}, // 37
    {0x1.c441f6p+8f, 0x1.3e0f0ep+8f}, // 38
    {0x1.c19984p+8f, 0x1.4790d2p+8f}, // 39
    {0x1.bd306ap+8f, 0x1.50ad3ep+8f}, // 40
    {0x1.b7164cp+8f, 0x1.5910d2p+8f}, // 41
    {0x1.af6a6ap+8f, 0x1.606a9ep+8f}, // 42
    {0x1.a65b36p+8f, 0x1.666f32p+8f}, // 43
    {0x1.9c254ap+8f, 0x1.6adb7ap+8f}, // 44
    {0x1.9111e4p+8f, 0x1.6d775cp+8f}, // 45
    {0x1.8574dp+8f, 0x1.6e1824p+8f},  // 46
    {0x1.79aa02p+8f, 0x1.6ca26ep+8f}, // 47
    {0x1.6e12aep+8f, 0x1.690bb6p+8f}, // 48
    {0x1.63122cp+8f, 0x1.635b4ep+8f}, // 49
    {0x1.590ab4p+8f, 0x1.5baaccp+8f}, // 50
    {0x1.5059f6p+8f, 0x1.5225cap+8f}, // 51
    {0x1.4955cep+8f, 0x1.470918p+8f}, // 52
    {0x1.444916p+8f, 0x1.3aa148p+8f}, // 53
    {0x1.4170c4p+8f, 0x1.2d48aap+8f}, // 54
    {0x1.40f966p+8f, 0x1.1f64b6p+8f}, // 55
    {0x1.42fd1cp+8f, 0x1.116314p+8f}, // 56
    {0x1.478218p+8f, 0x1.03b62ep+8f}, // 57
    {0x1.4e79ccp+8f, 0x1.eda33p+7f},  // 58
    {0x1.57c0b2p+8f, 0x1.d64c78p+7f}, // 59
    {0x1.631ed6p+8f, 0x1.c23d18p+7f}, // 60
    {0x1.704906p+8f, 0x1.b235ap+7f},  // 61
    {0x1.7ee2bap+8f, 0x1.a6db4cp+7f}, // 62
    {0x1.8e808ep+8f, 0x1.a0b1cap+7f}, // 63
    {0x1.9eab64p+8f, 0x1.a015ep+7f},  // 64
    {0x1.aee3dcp+8f, 0x1.a5394ap+7f}, // 65
    {0x1.bea652p+8f, 0x1.b01fccp+7f}, // 66
    {0x1.cd6efcp+8f, 0x1.c09dcep+7f}, // 67
    {0x1.dabe3ep+8f, 0x1.d65862p+7f}, // 68
    {0x1.e61cdep+8f, 0x1.f0c6ecp+7f}, // 69
    {0x1.ef202ep+8f, 0x1.079b24p+8f}, // 70
    {0x1.f56dcap+8f, 0x1.1866bcp+8f}, // 71
    {0x1.f8befap+8f, 0x1.2a49c8p+8f}, // 72
    {0x1.f8e386p+8f, 0x1.3cbb7ep+8f}, // 73
    {0x1.f5c3d2p+8f, 0x1.4f2acap+8f}, // 74
    {0x1.ef624cp+8f, 0x1.6102dp+8f},  // 75
    {0x1.e5dbfep+8f, 0x1.71af9p+8f},  // 76
    {0x1.d9685p+8f, 0x1.80a2b6p+8f},  // 77
    {0x1.ca57eap+8f, 0x1.8d584ap+8f}, // 78
    {0x1.b912bep+8f, 0x1.975b2ep+8f}, // 79
    {0x1.a61542p+8f, 0x1.9e493ap+8f}, // 80
    {0x1.91edp+8f, 0x1.a1d6dap+8f},   // 81
    {0x1.7d3468p+8f, 0x1.a1d1fcp+8f}, // 82
    {0x1.688e46p+8f, 0x1.9e244ap+8f}, // 83
    {0x1.54a0bp+8f, 0x1.96d47ep+8f},  // 84
    {0x1.420fdap+8f, 0x1.8c06e2p+8f}, // 85
    {0x1.3178dp+8f, 0x1.7dfcd2p+8f},  // 86
    {0x1.236c4ap+8f, 0x1.6d134ap+8f}, // 87
    {0x1.1869d4p+8f, 0x1.59c09ep+8f}, // 88
    {0x1.10db56p+8f, 0x1.44914p+8f},  // 89
    {0x1.0d1146p+8f, 0x1.2e23c6p+8f}, // 90
    {0x1.0d3f8ep+8f, 0x1.17244ep+8f}, // 91
    {0x1.117b4p+8f, 0x1.004758p+8f},  // 92
    {0x1.19b95p+8f, 0x1.d48862p+7f},  // 93
    {0x1.25ce3ap+8f, 0x1.ab9e8cp+7f}, // 94
    {0x1.356eaep+8f, 0x1.8728bp+7f},  // 95
    {0x1.483156p+8f, 0x1.6861cp+7f},  // 96
    {0x1.5d917ep+8f, 0x1.505daap+7f}, // 97
    {0x1.74f2c2p+8f, 0x1.3fffccp+7f}, // 98
    {0x1.8da572p+8f, 0x1.37f2cep+7f}, // 99
};

TEST(SpiralHold, WholeTableMatchesReference) {
    RunFromStart(351);
    for (int k = 0; k < BULLET_COUNT; ++k) {
        SCOPED_TRACE(::testing::Message() << "bullet " << k);
        EXPECT_PRED_FORMAT2(SameBits, BulletX[k], HELD_TABLE[k].x);
        EXPECT_PRED_FORMAT2(SameBits, BulletY[k], HELD_TABLE[k].y);
    }
}

// Every position stored in frames 1 to 351 (all later frames repeat 351), as one FNV-1a digest
// of their bits in order. The value is the one this code stores with glibc's cos and sin; any
// other C runtime (MinGW-w64's, on Windows) must store the very same floats, so a last-bit
// difference in a single cosine of a single frame fails here.
constexpr std::uint64_t RUN_DIGEST = 0xa5e74c966e136a97ull;

TEST(SpiralRun, EveryStoredPositionMatchesTheReferenceRuntime) {
    std::uint64_t digest = 14695981039346656037ull; // FNV-1a offset basis
    const auto mix = [&digest](float value) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
        for (int byte = 0; byte < 4; ++byte) {
            digest = (digest ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211ull; // FNV prime
        }
    };
    RunFromStart(0);
    for (int frame = 1; frame <= 351; ++frame) {
        PatternStep();
        for (int k = 0; k < BULLET_COUNT; ++k) {
            mix(BulletX[k]);
            mix(BulletY[k]);
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(digest));
    EXPECT_EQ(digest, RUN_DIGEST) << "digest " << text;
}

//------------------------------------------------------------------------------------
// Whole-run properties
//------------------------------------------------------------------------------------

// From frame 351 on every frame lays out the same 100 positions, to the bit.
TEST(SpiralHold, EveryLaterFrameRepeatsFrame351) {
    RunFromStart(351);
    float held_x[BULLET_COUNT] = {};
    float held_y[BULLET_COUNT] = {};
    for (int k = 0; k < BULLET_COUNT; ++k) {
        held_x[k] = BulletX[k];
        held_y[k] = BulletY[k];
    }
    for (int frame = 352; frame <= 1000; ++frame) {
        PatternStep();
        for (int k = 0; k < BULLET_COUNT; ++k) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(BulletX[k]),
                      std::bit_cast<std::uint32_t>(held_x[k]))
                << "frame " << frame << ", bullet " << k;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(BulletY[k]),
                      std::bit_cast<std::uint32_t>(held_y[k]))
                << "frame " << frame << ", bullet " << k;
        }
    }
    EXPECT_EQ(PhaseFrame, 351);
}

// Over the whole run the stored positions keep to a known envelope, reaching its edges:
// a wrong sign, swapped cos and sin or a wrong centre would leave it.
TEST(SpiralRun, PositionsKeepToTheirEnvelope) {
    constexpr float MIN_X = 268.43f, MAX_X = 560.22f; // px
    constexpr float MIN_Y = 154.45f, MAX_Y = 433.57f; // px
    constexpr float REACH = 0.02f; // px, how close the extremes come to the bounds
    SheetHandle = -1;
    Rotation = 0.0f;
    PatternReset();
    float low_x = 1.0e9f, high_x = -1.0e9f, low_y = 1.0e9f, high_y = -1.0e9f;
    for (int frame = 1; frame <= 360; ++frame) {
        PatternStep();
        for (int k = 0; k < BULLET_COUNT; ++k) {
            ASSERT_TRUE(BulletX[k] >= MIN_X && BulletX[k] <= MAX_X)
                << "frame " << frame << ", bullet " << k;
            ASSERT_TRUE(BulletY[k] >= MIN_Y && BulletY[k] <= MAX_Y)
                << "frame " << frame << ", bullet " << k;
            low_x = BulletX[k] < low_x ? BulletX[k] : low_x;
            high_x = BulletX[k] > high_x ? BulletX[k] : high_x;
            low_y = BulletY[k] < low_y ? BulletY[k] : low_y;
            high_y = BulletY[k] > high_y ? BulletY[k] : high_y;
        }
    }
    EXPECT_LT(low_x - MIN_X, REACH);
    EXPECT_LT(MAX_X - high_x, REACH);
    EXPECT_LT(low_y - MIN_Y, REACH);
    EXPECT_LT(MAX_Y - high_y, REACH);
}

// The reset starts the spiral over from any state but leaves Rotation where it is; it is the
// first step, not the reset, that lays the bullets out.
TEST(SpiralReset, RestartsTableAndSpreadButNotRotation) {
    for (int k = 0; k < BULLET_COUNT; ++k) {
        BulletX[k] = -1.0f;
        BulletY[k] = -1.0f;
        BulletActive[k] = 0;
    }
    Spread = -7.0f;
    PhaseFrame = 999;
    Rotation = 1.25f;
    PatternReset();
    for (int k = 0; k < BULLET_COUNT; ++k) {
        EXPECT_EQ(BulletX[k], 400.0f) << "bullet " << k;
        EXPECT_EQ(BulletY[k], 300.0f) << "bullet " << k;
        EXPECT_NE(BulletActive[k], 0) << "bullet " << k;
    }
    EXPECT_EQ(Spread, 20.0f);
    EXPECT_EQ(PhaseFrame, 0);
    EXPECT_EQ(Rotation, 1.25f);
}

} // namespace
