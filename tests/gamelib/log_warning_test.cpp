// A log that cannot be made or written: the library runs on as it does with a log, and says
// so in one line on stderr, once, so that an old Log.txt is not taken for this run's.
#include "library_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

namespace {

constexpr uid_t NOBODY = 65534;

// Everything written to stderr while it lives (through a pipe: a size limit on files must
// not keep the warning itself from being seen).
class StderrCapture {
public:
    StderrCapture() {
        fflush(stderr);
        if (pipe(pipe_) == 0) {
            saved_ = dup(STDERR_FILENO);
            dup2(pipe_[1], STDERR_FILENO);
        }
    }
    std::string finish() {
        fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(pipe_[1]);
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = read(pipe_[0], chunk, sizeof chunk)) > 0;) {
            text.append(chunk, static_cast<size_t>(n));
        }
        close(pipe_[0]);
        return text;
    }

private:
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
};

// What makes the log impossible, set up in the working directory and undone afterwards.
struct Obstacle {
    virtual ~Obstacle() = default;
    virtual bool active() const { return true; }
};

// A directory no one but its owner may write, entered as someone else when running as root.
struct ReadOnlyDirectory : Obstacle {
    ReadOnlyDirectory() {
        (void)chmod(".", 0555);
        if (geteuid() == 0 && setegid(NOBODY) == 0) {
            switched_ = seteuid(NOBODY) == 0;
        }
    }
    ~ReadOnlyDirectory() override {
        if (switched_) {
            (void)seteuid(0);
            (void)setegid(0);
            (void)prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        }
        (void)chmod(".", 0700);
    }
    bool active() const override { return faccessat(AT_FDCWD, ".", W_OK, AT_EACCESS) != 0; }
    bool switched_ = false;
};

// No file may grow beyond 0 bytes: the log is made, but no line can be written to it.
struct NoRoomToWrite : Obstacle {
    NoRoomToWrite() {
        (void)getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit none = {0, saved_.rlim_max};
        (void)setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoRoomToWrite() override {
        (void)setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    rlimit saved_ = {};
    void (*previous_)(int) = nullptr;
};

struct WarningCase {
    const char *name;
    void (*plant)();                     // before the obstacle: what stands in the directory
    std::unique_ptr<Obstacle> (*make)(); // the obstacle, or nullptr for none
    const char *warning;                 // regex of the one stderr line, or nullptr for none
    bool old_log_kept = false;           // the Log.txt planted is still there, unchanged
};

void PrintTo(const WarningCase &c, std::ostream *os) {
    *os << c.name;
}

void plant_old_log() {
    fixture::write_file("Log.txt", {'o', 'l', 'd', '\n'});
}

const WarningCase WARNING_CASES[] = {
    {"writable_directory", plant_old_log, nullptr, nullptr},
    {"read_only_directory_with_an_old_log", plant_old_log,
     [] { return std::unique_ptr<Obstacle>(new ReadOnlyDirectory); },
     "gamelib: cannot create Log.txt in /.* \\(Permission denied\\); running without a log\n",
     true},
    {"directory_at_the_name", [] { (void)mkdir("Log.txt", 0755); }, nullptr,
     "gamelib: cannot create Log.txt in /.* \\(Is a directory\\); running without a log\n"},
    {"no_room_to_write", [] {}, [] { return std::unique_ptr<Obstacle>(new NoRoomToWrite); },
     "gamelib: cannot write Log.txt in /.* \\(File too large\\); the rest of this run is not "
     "logged\n"},
};

class LogWarningTest : public ::testing::TestWithParam<WarningCase> {
protected:
    void SetUp() override { gamelib::memory::reset(); }
    void TearDown() override { gamelib::memory::reset(); }
};

TEST_P(LogWarningTest, RunsOnAndSaysSoOnceOnStderr) {
    const WarningCase &c = GetParam();
    fixture::ScratchDir dir;
    fixture::WorkingDirectory cwd(dir.path());
    c.plant();
    std::string before = fixture::read_file("Log.txt");
    std::string warnings;
    {
        std::unique_ptr<Obstacle> obstacle = c.make != nullptr ? c.make() : nullptr;
        if (obstacle != nullptr && !obstacle->active()) {
            GTEST_SKIP() << "the directory stays writable for this user";
        }
        StderrCapture capture;
        EXPECT_EQ(ChangeWindowMode(1), 0);
        EXPECT_EQ(InitLibrary(), 0);
        EXPECT_EQ(LoadImageFile("missing.png", 0), -1);
        EXPECT_EQ(LoadImageFile("missing.png", 0), -1);
        EXPECT_EQ(PumpMessages(), 0);
        EXPECT_EQ(ShutdownLibrary(), 0);
        warnings = capture.finish();
    }
    if (c.warning == nullptr) {
        EXPECT_EQ(warnings, "");
        EXPECT_NE(fixture::read_file("Log.txt").find("gamelib: shut down"), std::string::npos);
    } else {
        EXPECT_TRUE(std::regex_match(warnings, std::regex(c.warning))) << warnings;
    }
    if (c.old_log_kept) {
        EXPECT_EQ(fixture::read_file("Log.txt"), before) << "the old log changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LogWarningTest, ::testing::ValuesIn(WARNING_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
