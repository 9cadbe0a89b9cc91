// The Wayland buffer pool (backend/sdl2/wayland_buffer_pool.h) against a scripted compositor
// that holds each buffer it is given for a while and, in a stall, lets go of none (as one does
// while a screen capture connects): no frame is ever drawn into a buffer the compositor holds,
// every buffer it is given holds exactly the frame drawn, and a frame is skipped only while
// releases are withheld.
#include "backend/sdl2/wayland_buffer_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

using gamelib::detail::BUFFER_POOL_MOST;
using gamelib::detail::BufferPool;
using gamelib::detail::BufferPoolSide;
using gamelib::detail::Rect;

constexpr int WIDTH = 8; // the frame, in cells: each cell holds the frame number last drawn there
constexpr int HEIGHT = 4;
constexpr int FIRST = 2; // buffers made at the start
constexpr int WAIT_MS = 100;
constexpr int BUFFERS = BUFFER_POOL_MOST + 1; // and the scratch

using Cells = std::array<int, WIDTH * HEIGHT>;

struct Script {
    const char *name;
    int hold;       // frames the compositor keeps a buffer after the next one is given
    int stall_from; // frames [stall_from, stall_to) in which it lets go of nothing
    int stall_to;
    bool release_in_wait; // in a stall, one buffer is let go while the pool waits
    int frames;
    int most_made; // buffers the pool may need for it
};

// The compositor's side: buffers it holds, and the frames given to it.
class ScriptedCompositor : public BufferPoolSide {
public:
    explicit ScriptedCompositor(const Script &script) : script_(script) {}

    BufferPool *pool = nullptr;
    std::array<Cells, BUFFERS> pixels = {};
    int frame = 0; // the frame being drawn and presented
    int made = FIRST;
    int waits = 0;          // waits for a release
    int withheld_waits = 0; // of which no release came
    std::vector<std::string> faults;

    bool holds(int index) const { return given_at_[index] >= 0; }

    bool make_buffer(int index) override {
        if (index != made) {
            faults.push_back("made buffer " + std::to_string(index) + " out of turn");
        }
        ++made;
        return true;
    }

    void attach(int index, const Rect &damage) override {
        if (index < 0 || index >= made) {
            faults.push_back("gave the compositor buffer " + std::to_string(index));
            return;
        }
        if (holds(index)) {
            faults.push_back("gave a held buffer again at frame " + std::to_string(frame));
        }
        if (pixels[index] != expected) {
            faults.push_back("buffer " + std::to_string(index) + " given at frame " +
                             std::to_string(frame) + " does not hold the frame");
        }
        (void)damage;
        given_at_[index] = frame;
        latest_ = index;
    }

    void copy(int from, int to, const Rect &area) override {
        if (to != BufferPool::SCRATCH && holds(to)) {
            faults.push_back("copied into held buffer " + std::to_string(to) + " at frame " +
                             std::to_string(frame));
        }
        for (int y = area.y; y < area.y + area.h; ++y) {
            for (int x = area.x; x < area.x + area.w; ++x) {
                pixels[to][y * WIDTH + x] = pixels[from][y * WIDTH + x];
            }
        }
    }

    bool wait_for_release(int timeout_ms) override {
        ++waits;
        if (timeout_ms != WAIT_MS) {
            faults.push_back("waited " + std::to_string(timeout_ms) + " ms");
        }
        const int before = released_;
        take_releases();
        if (stalled() && script_.release_in_wait) {
            release_oldest();
        }
        if (released_ == before) {
            ++withheld_waits;
        }
        return true;
    }

    void take_releases() override {
        if (stalled()) {
            return;
        }
        for (int i = 0; i < made; ++i) {
            // The one shown stays held until another replaces it.
            if (holds(i) && i != latest_ && frame - given_at_[i] > script_.hold) {
                release(i);
            }
        }
    }

    Cells expected = {}; // the frame as drawn so far

private:
    bool stalled() const { return frame >= script_.stall_from && frame < script_.stall_to; }

    void release(int index) {
        given_at_[index] = -1;
        ++released_;
        pool->release(index);
    }

    void release_oldest() {
        int oldest = -1;
        for (int i = 0; i < made; ++i) {
            if (holds(i) && i != latest_ && (oldest < 0 || given_at_[i] < given_at_[oldest])) {
                oldest = i;
            }
        }
        if (oldest >= 0) {
            release(oldest);
        }
    }

    const Script &script_;
    std::array<int, BUFFERS> given_at_ = {-1, -1, -1, -1, -1, -1};
    int latest_ = -1;
    int released_ = 0;
};

const Script SCRIPTS[] = {
    // Lets go of each buffer once the next is shown: two buffers suffice.
    {"Prompt", 0, 0, 0, false, 60, 2},
    // Keeps two frames queued, as a compositor a refresh behind does: the pool grows.
    {"TwoFramesBehind", 2, 0, 0, false, 60, 4},
    // Lets go of nothing for 30 frames: the pool grows to its limit, then skips frames.
    {"Stall", 0, 10, 40, false, 80, BUFFER_POOL_MOST},
    {"StallBehind", 2, 5, 20, false, 60, BUFFER_POOL_MOST},
    // A stall in which each wait sees a release come: no frame is skipped.
    {"StallReleasingInTheWait", 0, 10, 40, true, 80, BUFFER_POOL_MOST},
    // Just long enough to meet the limit, between two frames that change everything.
    {"ShortStall", 0, 15, 20, false, 30, BUFFER_POOL_MOST},
    // A stall from the very first frame.
    {"StallAtOnce", 0, 0, 12, false, 30, BUFFER_POOL_MOST},
};

void PrintTo(const Script &script, std::ostream *out) {
    *out << script.name;
}

// What frame n changes: one of two cells at the top-left, every tenth frame the bottom-right
// cell instead (so a copy that misses it shows), and every 25th the whole frame.
Rect area_of(int n) {
    if (n % 25 == 0) {
        return {0, 0, WIDTH, HEIGHT};
    }
    if (n % 10 == 0) {
        return {WIDTH - 1, HEIGHT - 1, 1, 1};
    }
    return {n % 2, 0, 1, 1};
}

class WaylandBufferPool : public testing::TestWithParam<Script> {};

TEST_P(WaylandBufferPool, NeverDrawsIntoAHeldBufferAndSkipsOnlyWhileReleasesAreWithheld) {
    const Script &script = GetParam();
    ScriptedCompositor compositor(script);
    BufferPool pool(compositor, FIRST, {0, 0, WIDTH, HEIGHT}, WAIT_MS);
    compositor.pool = &pool;
    int stalled_frames = 0;
    for (int n = 1; n <= script.frames; ++n) {
        compositor.frame = n;
        stalled_frames += n >= script.stall_from && n < script.stall_to ? 1 : 0;
        const int back = pool.back();
        ASSERT_TRUE(back == BufferPool::SCRATCH || (back >= 0 && back < pool.made()))
            << "frame " << n << " into buffer " << back;
        ASSERT_FALSE(back != BufferPool::SCRATCH && compositor.holds(back))
            << "frame " << n << " drawn into buffer " << back << ", which the compositor holds";
        ASSERT_EQ(compositor.pixels[back], compositor.expected)
            << "buffer " << back << " does not hold the last frame before frame " << n;

        const Rect area = area_of(n);
        for (int y = area.y; y < area.y + area.h; ++y) {
            for (int x = area.x; x < area.x + area.w; ++x) {
                compositor.pixels[back][y * WIDTH + x] = n;
                compositor.expected[y * WIDTH + x] = n;
            }
        }
        (void)pool.present(area, false);
        for (int i = 0; i < pool.made(); ++i) {
            ASSERT_EQ(pool.held(i), compositor.holds(i)) << "buffer " << i << " at frame " << n;
        }
    }
    EXPECT_EQ(compositor.faults, std::vector<std::string>{});
    EXPECT_EQ(pool.made(), compositor.made);
    EXPECT_LE(pool.made(), script.most_made);
    EXPECT_LE(pool.skipped(), stalled_frames);
    EXPECT_LE(pool.skipped(), compositor.withheld_waits + stalled_frames);
    if (script.stall_to == 0 || script.release_in_wait) {
        EXPECT_EQ(pool.skipped(), 0);
        EXPECT_EQ(compositor.withheld_waits, 0);
    } else {
        EXPECT_GT(pool.skipped(), 0) << "the stall should have outlasted every buffer";
        EXPECT_TRUE(pool.met_limit());
        // One wait at the limit, not one per frame: the frames go on at their pace.
        EXPECT_EQ(compositor.withheld_waits, 1);
    }
    EXPECT_EQ(pool.grew(), script.most_made > FIRST);
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandBufferPool, testing::ValuesIn(SCRIPTS),
                         [](const testing::TestParamInfo<Script> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
