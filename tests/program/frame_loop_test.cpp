// The program's start-up, frame loop and shutdown as seen from outside: its console output
// and its result, with window events and keys injected at chosen looks at the message queue.
//
// Looks at the queue, in order: 1 the pump before the loop; then for pass k, 2k its key test
// and 2k + 1 the pump after its flip.
#include "program_fixture.h"

#include "gamelib.h"

#include <sys/stat.h>

namespace {

using gamelib::memory::Event;

std::string repeat(const std::string &text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

TEST_F(ProgramTest, EscapeHeldFromTheStartPrintsOnlyTheStartUpLines) {
    install_sheet();
    gamelib::memory::hold_key(KEY_ESCAPE, true);
    ProgramRun run = this->run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, startup_lines(0));
}

TEST_F(ProgramTest, CloseRequestWaitingBeforeTheLoopRunsNoPass) {
    install_sheet();
    gamelib::memory::post(Event::CloseRequest);
    ProgramRun run = this->run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, startup_lines(0));
}

struct CloseCase {
    const char *name;
    int close_at_poll;  // the look at the queue that finds the close request
    int passes_printed; // numbers on the console
};

// A close at the pump ends the loop after its pass; a close handled by a key test lets that
// pass run to its end and print its number.
const CloseCase CLOSE_CASES[] = {
    {"at_pump_after_pass_1", 3, 1},
    {"at_pump_after_pass_5", 11, 5},
    {"at_key_test_of_pass_1", 2, 1},
    {"at_key_test_of_pass_4", 8, 4},
};

class CloseTest : public ProgramTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, EveryStartedPassPrintsItsNumber) {
    const CloseCase &c = GetParam();
    install_sheet();
    gamelib::memory::set_poll_hook([&](int poll) {
        if (poll == c.close_at_poll) {
            gamelib::memory::post(Event::CloseRequest);
        }
    });
    ProgramRun run = this->run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, startup_lines(0) + repeat("0", c.passes_printed));
    EXPECT_NE(log_text().find("ソフトを終了する準備が整いました"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseTest, ::testing::ValuesIn(CLOSE_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProgramTest, MissingSheetPrintsMinusOnesAndEndsNormally) {
    gamelib::memory::set_poll_hook([](int poll) {
        if (poll == 7) {
            gamelib::memory::post(Event::CloseRequest);
        }
    });
    ProgramRun run = this->run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, startup_lines(-1) + "-1-1-1");
    EXPECT_NE(log_text().find("画像ファイル data/texture/bullet2.png がありません"),
              std::string::npos);
}

TEST_F(ProgramTest, UndecodableSheetIsLoggedAndTheRunGoesOn) {
    install_sheet_bytes({'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    gamelib::memory::hold_key(KEY_ESCAPE, true);
    ProgramRun run = this->run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, startup_lines(-1));
    EXPECT_NE(log_text().find("Image File Load Error : data/texture/bullet2.png \n"),
              std::string::npos);
}

TEST_F(ProgramTest, LosingTheFocusPausesWithoutMakingUpPasses) {
    install_sheet();
    int presents_at_pause = -1;
    int presents_at_resume = -1;
    gamelib::memory::set_poll_hook([&](int poll) {
        if (poll == 3) {
            gamelib::memory::post(Event::FocusLost);
            presents_at_pause = gamelib::memory::present_count();
        } else if (poll == 9) {
            presents_at_resume = gamelib::memory::present_count();
            gamelib::memory::post(Event::FocusGained);
        } else if (poll == 13) {
            gamelib::memory::post(Event::CloseRequest);
        }
    });
    ProgramRun run = this->run();
    EXPECT_EQ(run.status, 0);
    // Pass 1 (looks 2, 3), the pause inside look 3's pump (looks 4 to 9), then passes 2 and 3
    // (looks 10 to 13): nothing was presented while paused and no pass was made up.
    EXPECT_EQ(presents_at_resume, presents_at_pause);
    std::string numbers = run.output.substr(startup_lines(0).size());
    EXPECT_EQ(numbers, "000");
}

TEST_F(ProgramTest, ShutdownRunsAfterTheLoopAndEndsTheLog) {
    install_sheet();
    gamelib::memory::hold_key(KEY_ESCAPE, true);
    ProgramRun run = this->run();
    EXPECT_EQ(run.status, 0);
    std::string log = log_text();
    EXPECT_NE(log.find("gamelib: shut down"), std::string::npos) << log;
    // The library is down again: nothing it handed out is still live.
    EXPECT_EQ(DrawImage(0, 0, 0, 0), -1);
}

} // namespace
