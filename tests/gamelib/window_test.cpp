// The message pump and the key test on injected window events: the pause while the window is
// inactive or minimised, the sticky must-quit state, repaints and the keyboard copy.
#include "library_fixture.h"

#include <SDL.h>

namespace {

using gamelib::memory::Event;

// Splits on '\n' and drops the terminators; a final newline adds no empty last line, and empty
// text gives an empty vector.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The close is posted once, so the second pump and the flip can only get their -1 from remembered
// state, not from the queue.
TEST_F(LibraryTest, CloseRequestMakesEveryLaterCallQuit) {
    EXPECT_EQ(PumpMessages(), 0);
    gamelib::memory::post(Event::CloseRequest);
    EXPECT_EQ(PumpMessages(), -1);
    EXPECT_EQ(PumpMessages(), -1);
    EXPECT_EQ(FlipScreen(), -1);
    std::vector<std::string> lines = lines_of(log_text());
    std::vector<std::string> close_lines;
    for (const std::string &line : lines) {
        // rfind with position 0 can match only at the start, so this is a prefix test. It drops
        // unrelated log lines, leaving the comparison below to check the order and that each
        // notice appears once, even after three quitting calls.
        if (line.rfind("ウインドウ", 0) == 0 || line.rfind("ソフト", 0) == 0) {
            close_lines.push_back(line);
        }
    }
    EXPECT_EQ(close_lines, (std::vector<std::string>{"ウインドウを閉じようとしています",
                                                     "ウインドウが破棄されようとしています",
                                                     "ソフトを終了する準備が整いました"}));
}

TEST_F(LibraryTest, QuitRequestMakesEveryLaterCallQuit) {
    gamelib::memory::post(Event::Quit);
    EXPECT_EQ(PumpMessages(), -1);
    EXPECT_EQ(PumpMessages(), -1);
}

struct PauseCase {
    const char *name;
    Event pause, resume;
};

class PauseTest : public LibraryTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseTest, PumpHoldsUntilTheWindowIsBackAndPresentsNothingMeanwhile) {
    const PauseCase &c = GetParam();
    // One pump call must span all the looks: the pause arrives at look 1, looks 2 to 4 bring
    // nothing, and look 5 brings the resume. Returning early or looking once more changes the poll
    // count.
    constexpr int RESUME_AT_POLL = 5;
    int presents_before = 0;
    gamelib::memory::set_poll_hook([&](int poll) {
        if (poll == 1) {
            gamelib::memory::post(c.pause);
            presents_before = gamelib::memory::present_count();
        } else if (poll == RESUME_AT_POLL) {
            gamelib::memory::post(c.resume);
        }
    });
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(gamelib::memory::poll_count(), RESUME_AT_POLL);
    EXPECT_EQ(gamelib::memory::present_count(), presents_before);
}

// No resume is ever posted, so the close at look 4 must end the wait by itself; a pump waiting
// only for the window's return would never come back.
TEST_P(PauseTest, KeyTestHoldsTooAndClosingWhilePausedQuits) {
    const PauseCase &c = GetParam();
    gamelib::memory::hold_key(KEY_ESCAPE, true);
    gamelib::memory::set_poll_hook([&](int poll) {
        if (poll == 1) {
            gamelib::memory::post(c.pause);
        } else if (poll == 4) {
            gamelib::memory::post(Event::CloseRequest);
        }
    });
    EXPECT_EQ(PumpMessages(), -1);
    EXPECT_EQ(gamelib::memory::poll_count(), 4);
}

const PauseCase PAUSE_CASES[] = {
    {"focus", Event::FocusLost, Event::FocusGained},
    {"minimise", Event::Minimised, Event::Restored},
};

INSTANTIATE_TEST_SUITE_P(Cases, PauseTest, ::testing::ValuesIn(PAUSE_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LibraryTest, KeyTestCalledWhileInactiveWaitsThenReadsTheKeyboard) {
    // The first key test takes the focus loss from the queue; the window is inactive after it.
    gamelib::memory::post(Event::FocusLost);
    EXPECT_EQ(IsKeyDown(KEY_ESCAPE), 0);
    // Counted after the first key test, so the hook's look numbers are relative to the second
    // call, whatever the first one used.
    int polls = gamelib::memory::poll_count();
    gamelib::memory::set_poll_hook([polls](int poll) {
        if (poll == polls + 3) {
            // The key goes down before the resume is posted, so a copy taken once the wait ends
            // must include it; one taken on entry would give 0.
            gamelib::memory::hold_key(KEY_ESCAPE, true);
            gamelib::memory::post(Event::FocusGained);
        }
    });
    EXPECT_EQ(IsKeyDown(KEY_ESCAPE), 1);
    EXPECT_GE(gamelib::memory::poll_count(), polls + 3);
}

TEST_F(LibraryTest, RepaintWhilePausedPresentsTheLastFrameAgain) {
    int handle = load("px.png", fixture::make_rgb_png(1, 1, {255, 255, 255}));
    ASSERT_GE(handle, 0);
    ASSERT_EQ(DrawImage(0, 0, handle, 0), 0);
    ASSERT_EQ(FlipScreen(), 0);
    // Taken after the flip, so the one extra present expected below can only be the repaint's.
    int presents = gamelib::memory::present_count();
    // Look numbers count from the start of the test: had the load, draw or flip looked at the
    // queue, look 1 would be gone and the pause never posted.
    gamelib::memory::set_poll_hook([](int poll) {
        if (poll == 1) {
            gamelib::memory::post(Event::FocusLost);
        } else if (poll == 3) {
            gamelib::memory::post(Event::Repaint);
        } else if (poll == 5) {
            gamelib::memory::post(Event::FocusGained);
        }
    });
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(gamelib::memory::present_count(), presents + 1);
    EXPECT_EQ(gamelib::memory::presented_pixel(0, 0), 0xFFFFFFu);
}

TEST_F(LibraryTest, KeyTestReportsHeldKeysByCode) {
    EXPECT_EQ(IsKeyDown(KEY_ESCAPE), 0);
    gamelib::memory::hold_key(KEY_LEFT, true);
    // The copy is refreshed at most once per millisecond: wait for the next tick.
    std::uint32_t start = SDL_GetTicks();
    while (SDL_GetTicks() == start) {
    }
    EXPECT_EQ(IsKeyDown(KEY_LEFT), 1);
    EXPECT_EQ(IsKeyDown(KEY_ESCAPE), 0);
    // -1 and 256 lie just outside the codes 0 to 255 and must read as not held.
    EXPECT_EQ(IsKeyDown(-1), 0);
    EXPECT_EQ(IsKeyDown(256), 0);
}

TEST_F(LibraryTest, KeyTestThatHandlesACloseAnswersFromItsEarlierCopy) {
    gamelib::memory::hold_key(KEY_ESCAPE, true);
    ASSERT_EQ(IsKeyDown(KEY_ESCAPE), 1);
    gamelib::memory::hold_key(KEY_ESCAPE, false);
    gamelib::memory::post(Event::CloseRequest);
    // Without a new tick the old copy would be kept anyway, and the 1 below would say nothing
    // about the close.
    std::uint32_t start = SDL_GetTicks();
    while (SDL_GetTicks() == start) {
    }
    EXPECT_EQ(IsKeyDown(KEY_ESCAPE), 1);
    // The key test already took the close from the queue, so this -1 shows that it recorded the
    // quit for later calls.
    EXPECT_EQ(PumpMessages(), -1);
}

} // namespace
