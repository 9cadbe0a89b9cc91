// Hostile files at the two paths the library touches on the program's behalf.
//
// The sprite sheet's path, "data/texture/bullet2.png": every kind of bad file in the shared table
// (support/bad_files.h) goes through LoadImageFile() and must give -1, the one failure line that
// names the problem and a detail line with the decoder's reason, and leave no image slot, file
// descriptor or heap memory behind. "Log.txt": an old log is replaced, a FIFO or a link planted
// at the name is neither followed nor blocked on, and a directory at the name, a working
// directory the process may not write or no room to write leaves the library running without
// a log, said once on stderr.
//
// DEPENDS ON:   library_fixture.h (headless backend, scratch working directory), bad_files.h,
//               posix_fixture.h (FIFO guard, descriptor count, unprivileged user), POSIX (FIFOs,
//               links, permissions), LeakSanitizer's interface in the sanitizer build.
// LEAVES OUT:   the decoder's output on failure and the sweep over every cut point
//               (png_decode_internal_test.cpp). Heap left behind is only checked in the
//               sanitizer build: glibc's per-thread cache keeps freed blocks counted as in use,
//               so mallinfo2() misses a small leak.
#include "library_fixture.h"
#include "support/bad_files.h"
#include "support/posix_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define LEAK_CHECK_AVAILABLE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LEAK_CHECK_AVAILABLE 1
#endif
#endif
#if defined(LEAK_CHECK_AVAILABLE)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
using fixture::check_posix;
using fixture::FifoGuard;
using fixture::Unprivileged;

constexpr const char *SHEET = fixture::BAD_FILE_PATH;

//====================================================================================
// Helpers
//====================================================================================

// What stands at `name` (not following a link), with a regular file's content, so a test can
// show that something planted next to the log came out of the run as it went in.
std::string what_is_at(const char *name) {
    struct stat info {};
    if (lstat(name, &info) != 0) {
        return "nothing";
    }
    if (S_ISLNK(info.st_mode)) {
        char target[4096] = {};
        const ssize_t length = readlink(name, target, sizeof target - 1);
        return "link to " + std::string(target, length > 0 ? (std::size_t)length : 0);
    }
    if (S_ISFIFO(info.st_mode)) {
        return "fifo";
    }
    if (S_ISDIR(info.st_mode)) {
        return "directory";
    }
    if (!S_ISREG(info.st_mode)) {
        return "special file";
    }
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return "file: " + text.str();
}

// Names in the working directory, sorted.
std::vector<std::string> directory_listing() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

//====================================================================================
// Whatever stands at the sheet's path
//====================================================================================

class BadSheetTest : public LibraryTest, public ::testing::WithParamInterface<fixture::BadFile> {};

TEST_P(BadSheetTest, MinusOneWithItsLogLineAndNothingLeftBehind) {
    const fixture::BadFile &c = GetParam();
    if (c.unprivileged && !fixture::can_drop_privileges()) {
        GTEST_SKIP() << "running as root, and cannot switch to an unprivileged user";
    }
    fixture::plant_bad_file(c);
    fixture::write_file("good.png", fixture::noise_png());
    const std::string log_before = log_text();

    int handle = 0;
    const fixture::BadFileRun run =
        fixture::run_against(c, [&] { handle = LoadImageFile(SHEET, 0); });
    EXPECT_FALSE(run.blocked) << "LoadImageFile() blocked until the FIFO got a writer";
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(run.descriptors_left, 0) << "file descriptors left open";
#if defined(LEAK_CHECK_AVAILABLE)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0)
        << "heap left unreachable, see the report above";
#endif

    // The load's whole entry in the log: the failure line, then one line with the reason.
    const std::string failure = fixture::load_failure_line(c.line, SHEET);
    const std::string detail_prefix = std::string("Image: ") + SHEET + ": ";
    const std::string log = log_text();
    ASSERT_EQ(log.compare(0, log_before.size(), log_before), 0) << "earlier log lines changed:\n"
                                                                << log;
    const std::string entry = log.substr(log_before.size());
    if (c.reason != fixture::LIBPNG_WORDING) {
        EXPECT_EQ(entry, failure + detail_prefix + c.reason + "\n");
    } else {
        ASSERT_EQ(entry.compare(0, failure.size() + detail_prefix.size(), failure + detail_prefix),
                  0)
            << entry;
        const std::string reason = entry.substr(failure.size() + detail_prefix.size());
        EXPECT_GT(reason.size(), 1u) << "no reason given";
        EXPECT_EQ(reason.find('\n'), reason.size() - 1) << "more than the two lines:\n" << entry;
    }

    // The failures took no slot: the next load gets the handle a fresh library's first load gets.
    const int after_failures = LoadImageFile("good.png", 0);
    ASSERT_GE(after_failures, 0);
    ASSERT_EQ(ShutdownLibrary(), 0);
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(LoadImageFile("good.png", 0), after_failures) << "a failed load kept an image slot";
}

INSTANTIATE_TEST_SUITE_P(AtTheSheetPath, BadSheetTest, ::testing::ValuesIn(fixture::bad_files()),
                         [](const auto &info) { return std::string(info.param.name); });

// The good file the table falls back on must itself load, or the slot check proves nothing.
TEST_F(LibraryTest, TheTablesGoodPngLoadsAtTheSheetPath) {
    ASSERT_EQ(mkdir("data", 0755), 0);
    ASSERT_EQ(mkdir("data/texture", 0755), 0);
    fixture::write_file(SHEET, fixture::noise_png());
    const int handle = LoadImageFile(SHEET, 0);
    ASSERT_GE(handle, 0);
    EXPECT_NE(log_text().find(std::string("Image: loaded ") + SHEET + " (9 x 7, alpha)"),
              std::string::npos)
        << log_text();
}

//====================================================================================
// Whatever stands at "Log.txt"
//====================================================================================

// A run from before the first log line on: configuration, start-up, a failing load and a good
// one of "sprite.png", a frame, shutdown. Every call must succeed (or fail) as it would with a log.
void run_library() {
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(SetScreenMode(WIDTH, HEIGHT, 32, 60), 0);
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(SetDrawTarget(DRAW_TARGET_BACK), 0);
    EXPECT_EQ(LoadImageFile("missing.png", 0), -1);
    const int handle = LoadImageFile("sprite.png", 0);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(DrawImage(0, 0, handle, 0), 0);
    EXPECT_EQ(FlipScreen(), 0);
    EXPECT_EQ(ReleaseImage(handle, 0), 0);
    EXPECT_EQ(ShutdownLibrary(), 0);
}

class FreshRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        gamelib::memory::reset();
        cwd_ = std::make_unique<fixture::WorkingDirectory>(scratch_.path());
    }
    void TearDown() override {
        (void)ShutdownLibrary();
        gamelib::memory::reset();
        // Writable again, so the scratch directory can be removed by any user
        (void)chmod(scratch_.path().c_str(), 0700);
        cwd_.reset();
    }

    fixture::ScratchDir scratch_;
    std::unique_ptr<fixture::WorkingDirectory> cwd_;
};

// No file may grow beyond 0 bytes: the log is made, but no line can be written to it.
class NoRoomToWrite {
public:
    NoRoomToWrite() {
        (void)getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit none = {0, saved_.rlim_max};
        (void)setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoRoomToWrite() {
        (void)setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    NoRoomToWrite(const NoRoomToWrite &) = delete;
    NoRoomToWrite &operator=(const NoRoomToWrite &) = delete;

private:
    rlimit saved_ = {};
    void (*previous_)(int) = nullptr;
};

void write_text(const char *path, const std::string &text) {
    fixture::write_file(path, Bytes(text.begin(), text.end()));
}

struct LogObstacle {
    const char *name;
    void (*plant)(); // puts something at "Log.txt" (and beside it) before the run
    enum { None, ReadOnlyDirectory, NoRoom } obstacle;
    const char *fifo;      // a FIFO a blocking open() of the log would wait on, or nullptr
    const char *bystander; // what the plant points at, which the run must leave as it was
    enum { Fresh, AsPlanted, Any } log; // Log.txt afterwards: this run's, or as it stood before
    const char *warning; // regex of the one line on stderr, or nullptr when nothing is said
};

void PrintTo(const LogObstacle &c, std::ostream *os) {
    *os << c.name;
}

constexpr const char *NOT_MADE =
    "gamelib: cannot create Log.txt in /.* \\(%s\\); running without a log\n";

const std::string cannot_create(const char *reason) {
    char text[256] = {};
    std::snprintf(text, sizeof text, NOT_MADE, reason);
    return text;
}

const std::string PERMISSION_DENIED = cannot_create("Permission denied");
const std::string IS_A_DIRECTORY = cannot_create("Is a directory");

const LogObstacle LOG_OBSTACLES[] = {
    {"NothingThere", [] {}, LogObstacle::None, nullptr, nullptr, LogObstacle::Fresh, nullptr},
    {"OldLog", [] { write_text("Log.txt", "left over from an earlier run\n"); }, LogObstacle::None,
     nullptr, nullptr, LogObstacle::Fresh, nullptr},
    {"Fifo", [] { check_posix(mkfifo("Log.txt", 0644) == 0, "mkfifo"); }, LogObstacle::None,
     "Log.txt", "Log.txt.unrelated", LogObstacle::Fresh, nullptr},
    {"SymlinkToFifo",
     [] {
         check_posix(mkfifo("pipe", 0644) == 0, "mkfifo");
         check_posix(symlink("pipe", "Log.txt") == 0, "symlink");
     },
     LogObstacle::None, "pipe", "pipe", LogObstacle::Fresh, nullptr},
    {"SymlinkToAFile",
     [] {
         write_text("precious.txt", "do not touch\n");
         check_posix(symlink("precious.txt", "Log.txt") == 0, "symlink");
     },
     LogObstacle::None, nullptr, "precious.txt", LogObstacle::Fresh, nullptr},
    // Following it would create a file of the planter's choosing
    {"DanglingSymlink",
     [] { check_posix(symlink("made-through-link.txt", "Log.txt") == 0, "symlink"); },
     LogObstacle::None, nullptr, "made-through-link.txt", LogObstacle::Fresh, nullptr},
    // O_NOFOLLOW does not see a hard link; truncating the name would empty the other file
    {"HardLinkToAnotherFile",
     [] {
         write_text("notes.txt", "someone else's notes\n");
         check_posix(link("notes.txt", "Log.txt") == 0, "link");
     },
     LogObstacle::None, nullptr, "notes.txt", LogObstacle::Fresh, nullptr},
    // A directory at the name can be neither removed nor written.
    {"DirectoryAtTheName", [] { check_posix(mkdir("Log.txt", 0755) == 0, "mkdir"); },
     LogObstacle::None, nullptr, nullptr, LogObstacle::AsPlanted, IS_A_DIRECTORY.c_str()},
    {"ReadOnlyDirectoryWithNoLog", [] {}, LogObstacle::ReadOnlyDirectory, nullptr, nullptr,
     LogObstacle::AsPlanted, PERMISSION_DENIED.c_str()},
    {"ReadOnlyDirectoryWithAnOldLog", [] { write_text("Log.txt", "from an earlier run\n"); },
     LogObstacle::ReadOnlyDirectory, nullptr, nullptr, LogObstacle::AsPlanted,
     PERMISSION_DENIED.c_str()},
    {"ReadOnlyDirectoryWithAFifo", [] { check_posix(mkfifo("Log.txt", 0644) == 0, "mkfifo"); },
     LogObstacle::ReadOnlyDirectory, "Log.txt", nullptr, LogObstacle::AsPlanted,
     PERMISSION_DENIED.c_str()},
    {"NoRoomToWrite", [] {}, LogObstacle::NoRoom, nullptr, nullptr, LogObstacle::Any,
     "gamelib: cannot write Log.txt in /.* \\(File too large\\); the rest of this run is not "
     "logged\n"},
};

class LogObstacleTest : public FreshRunTest, public ::testing::WithParamInterface<LogObstacle> {};

// The library runs as it does with a log; what stood at the name is neither followed nor
// blocked on; and a log that cannot be made or written is said once on stderr, so that an old
// Log.txt is not taken for this run's.
TEST_P(LogObstacleTest, RunsOnAndLeavesWhatStoodThere) {
    const LogObstacle &c = GetParam();
    c.plant();
    fixture::write_file("sprite.png", fixture::noise_png());
    const std::string bystander_before = c.bystander != nullptr ? what_is_at(c.bystander) : "";
    const std::string log_before = what_is_at("Log.txt");
    const std::vector<std::string> names_before = directory_listing();
    std::string said;
    {
        std::unique_ptr<Unprivileged> other_user;
        if (c.obstacle == LogObstacle::ReadOnlyDirectory) {
            check_posix(chmod(".", 0555) == 0, "chmod");
            other_user = std::make_unique<Unprivileged>(true);
            if (other_user->failed()) {
                GTEST_SKIP() << "running as root, and cannot switch to an unprivileged user";
            }
        }
        std::unique_ptr<NoRoomToWrite> no_room =
            c.obstacle == LogObstacle::NoRoom ? std::make_unique<NoRoomToWrite>() : nullptr;
        fixture::StderrCapture capture;
        FifoGuard guard(c.fifo);
        run_library();
        EXPECT_FALSE(guard.finish()) << "the library blocked opening its log on a FIFO";
        said = capture.finish();
    }
    if (c.warning == nullptr) {
        EXPECT_EQ(said, "");
    } else {
        EXPECT_TRUE(std::regex_match(said, std::regex(c.warning))) << said;
    }
    if (c.bystander != nullptr) {
        EXPECT_EQ(what_is_at(c.bystander), bystander_before);
    }
    const std::string log = what_is_at("Log.txt");
    if (c.log == LogObstacle::Fresh) {
        EXPECT_EQ(log.rfind("file: ", 0), 0u) << "Log.txt is not a regular file: " << log;
        EXPECT_EQ(log.find("left over"), std::string::npos) << log;
        EXPECT_NE(log.find("gamelib: started"), std::string::npos) << log;
        EXPECT_NE(log.find("gamelib: shut down"), std::string::npos) << log;
    } else if (c.log == LogObstacle::AsPlanted) {
        EXPECT_EQ(log, log_before);
        EXPECT_EQ(directory_listing(), names_before) << "the run made or removed a file";
    }
}

INSTANTIATE_TEST_SUITE_P(AtTheLogName, LogObstacleTest, ::testing::ValuesIn(LOG_OBSTACLES),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
