// The record of a pass's steps (core/pass_record.h): which steps are held back, which the
// caller is handed back to draw, and when a whole pass is the frame on screen.
#include "core/pass_record.h"
#include "draw/draw.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using gamelib::detail::PassRecord;
using gamelib::detail::PassStep;
using gamelib::detail::PathImage;

PathImage g_image_a, g_image_b;

PassStep draw_at(int x, PathImage *image = &g_image_a) {
    PassStep step;
    step.kind = PassStep::Kind::Draw;
    step.rect = {x, 2, 4, 4};
    step.image = image;
    step.src = {0, 0, 4, 4};
    return step;
}

const std::vector<PassStep> SHOWN = {PassStep{}, draw_at(1), draw_at(5), draw_at(9)};

// The record after SHOWN has been presented once.
PassRecord presented() {
    PassRecord record;
    for (const PassStep &step : SHOWN) {
        EXPECT_FALSE(record.add(step)) << "held before anything was presented";
    }
    EXPECT_FALSE(record.pass_is_shown_frame());
    record.end_pass(true);
    return record;
}

TEST(PassRecord, TheSamePassIsHeldWholeAndIsTheFrameOnScreen) {
    PassRecord record = presented();
    for (int pass = 0; pass < 3; ++pass) {
        for (const PassStep &step : SHOWN) {
            EXPECT_TRUE(record.add(step));
        }
        EXPECT_TRUE(record.pass_is_shown_frame());
        record.end_pass(false);
    }
}

TEST(PassRecord, AtTheFirstDifferenceTheHeldStepsAreHandedBackInOrder) {
    struct Case {
        const char *name;
        std::vector<PassStep> pass;
        std::size_t held; // steps held back before the one that differs
    };
    PassStep flag = draw_at(5);
    flag.mirror_y = true;
    PassStep region;
    region.kind = PassStep::Kind::ClearRect;
    const Case cases[] = {
        {"position", {PassStep{}, draw_at(1), draw_at(6), draw_at(9)}, 2},
        {"image", {PassStep{}, draw_at(1, &g_image_b)}, 1},
        {"flag", {PassStep{}, draw_at(1), flag}, 2},
        {"clear", {region}, 0},
        {"added", {PassStep{}, draw_at(1), draw_at(5), draw_at(9), draw_at(9)}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PassRecord record = presented();
        std::size_t step = 0;
        for (; step < c.held; ++step) {
            EXPECT_TRUE(record.add(c.pass[step]));
        }
        EXPECT_FALSE(record.add(c.pass[step]));
        auto held = record.release();
        ASSERT_EQ(held.size(), c.held);
        for (std::size_t i = 0; i < held.size(); ++i) {
            EXPECT_TRUE(held[i] == SHOWN[i]);
        }
        // The rest of the pass is drawn as it comes, even where it is the same again.
        for (++step; step < c.pass.size(); ++step) {
            EXPECT_FALSE(record.add(c.pass[step]));
        }
        EXPECT_FALSE(record.pass_is_shown_frame());
        record.end_pass(true);
        // That pass is now the frame on screen.
        for (const PassStep &same : c.pass) {
            EXPECT_TRUE(record.add(same));
        }
        EXPECT_TRUE(record.pass_is_shown_frame());
    }
}

TEST(PassRecord, APassCutShortIsNotTheFrameOnScreen) {
    PassRecord record = presented();
    EXPECT_TRUE(record.add(SHOWN[0]));
    EXPECT_TRUE(record.add(SHOWN[1]));
    EXPECT_FALSE(record.pass_is_shown_frame());
    EXPECT_EQ(record.release().size(), 2u);
}

TEST(PassRecord, AfterForgetNothingIsHeldUntilAPassIsPresented) {
    PassRecord record = presented();
    EXPECT_TRUE(record.add(SHOWN[0]));
    EXPECT_EQ(record.release().size(), 1u);
    record.forget();
    for (std::size_t i = 1; i < SHOWN.size(); ++i) {
        EXPECT_FALSE(record.add(SHOWN[i]));
    }
    record.end_pass(false); // say its present failed
    for (const PassStep &step : SHOWN) {
        EXPECT_FALSE(record.add(step));
    }
    EXPECT_FALSE(record.pass_is_shown_frame());
    record.end_pass(true);
    for (const PassStep &step : SHOWN) {
        EXPECT_TRUE(record.add(step));
    }
    EXPECT_TRUE(record.pass_is_shown_frame());
}

} // namespace
