// The Windows files behind platform.h and single_instance.h, under the C runtime and the
// system calls the program meets on Windows: files read and written as bytes (no text-mode
// translation), the log held until the one-copy check answers and then started afresh or
// added to a log another copy has open, the start directory, sleeping to a deadline without
// spinning, and the one-copy claim against a mutex or a window of the class.
//
// DEPENDS ON:   gamelib/src (platform.h, log.h, single_instance.h), tests/support, GoogleTest,
//               the Windows API.
#include "log/log.h"
#include "platform/platform.h"
#include "log/failure.h"
#include "platform/single_instance.h"
#include "core/state.h"
#include "support/png_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <io.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace gamelib::detail;
using Bytes = std::vector<std::uint8_t>;

// Every byte value, and the ones text mode would change or stop at: CR LF, a lone LF, ^Z.
Bytes awkward_bytes() {
    Bytes bytes = {'\r', '\n', '\n', 0x1a, '\r', 0};
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

class InScratchDir : public ::testing::Test {
protected:
    void SetUp() override { cwd_ = std::make_unique<fixture::WorkingDirectory>(scratch_.path()); }
    void TearDown() override { cwd_.reset(); }

    fixture::ScratchDir scratch_;
    std::unique_ptr<fixture::WorkingDirectory> cwd_;
};

//------------------------------------------------------------------------------------
// Reading a file whole
//------------------------------------------------------------------------------------

TEST_F(InScratchDir, ReadRegularFileGivesTheBytesAsStored) {
    fixture::write_file("awkward.bin", awkward_bytes());
    Bytes bytes;
    ASSERT_EQ(read_regular_file("awkward.bin", 1 << 20, bytes), FileRead::Ok) << failure_reason();
    EXPECT_EQ(bytes, awkward_bytes());
}

struct ReadCase {
    const char *name;
    void (*prepare)(); // makes what stands at "target" (or nothing)
    const char *path;
    std::uint64_t max_bytes;
    FileRead result;
    const char *reason_start; // the reason begins with this ("" when there is none)
};

const ReadCase READ_CASES[] = {
    {"Empty", [] { fixture::write_file("target", {}); }, "target", 10, FileRead::Ok, ""},
    {"Missing", [] {}, "target", 10, FileRead::CannotOpen, "cannot open: "},
    {"MissingFolderOnTheWay", [] {}, "nowhere/target", 10, FileRead::CannotOpen, "cannot open: "},
    {"Directory", [] { std::filesystem::create_directory("target"); }, "target", 10,
     FileRead::CannotOpen, "is a directory"},
    {"Device", [] {}, "NUL", 10, FileRead::CannotOpen, "not a regular file"},
    {"OverTheLimit", [] { fixture::write_file("target", Bytes(11, 'x')); }, "target", 10,
     FileRead::TooLarge, ""},
    {"AtTheLimit", [] { fixture::write_file("target", Bytes(10, 'x')); }, "target", 10,
     FileRead::Ok, ""},
};

class ReadRegularFile : public InScratchDir, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRegularFile, ResultAndReason) {
    const ReadCase &c = GetParam();
    c.prepare();
    Bytes bytes;
    const FileRead result = read_regular_file(c.path, c.max_bytes, bytes);
    EXPECT_EQ(result, c.result);
    // Only a file that cannot be read keeps a reason.
    const std::string reason = result == FileRead::CannotOpen ? failure_reason() : "";
    EXPECT_EQ(reason.substr(0, std::string(c.reason_start).size()), c.reason_start) << reason;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadRegularFile, ::testing::ValuesIn(READ_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

//------------------------------------------------------------------------------------
// The log file
//------------------------------------------------------------------------------------

// The program's name and version, the first of every copy's lines.
std::string name_line() {
    return std::string(log_name_line()) + "\n";
}

void write_text(const char *path, const std::string &text) {
    fixture::write_file(path, Bytes(text.begin(), text.end()));
}

// Log.txt held open as another running copy holds its log (no FILE_SHARE_DELETE), until closed.
HANDLE hold_open_as_another_copy(const char *path) {
    return CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

class LogStart : public InScratchDir {
protected:
    void SetUp() override {
        log_close();
        InScratchDir::SetUp();
    }
    void TearDown() override {
        log_close();
        InScratchDir::TearDown();
    }
};

TEST_F(LogStart, LinesAreHeldUntilTheStartAndEndInALineFeedOnly) {
    log_line("first");
    log_line("second\n");
    EXPECT_FALSE(std::filesystem::exists(LOG_FILE_NAME))
        << "written before the one-copy check answered";
    EXPECT_TRUE(log_start());
    log_line("third");
    log_close();
    EXPECT_EQ(fixture::read_file(LOG_FILE_NAME), name_line() + "first\nsecond\nthird\n");
}

// What each start makes of an old Log.txt in the working directory ("old\n"), after one line.
struct StartCase {
    const char *name;
    bool undecided;  // log_start_undecided(), else log_start()
    bool old_log;    // an old Log.txt stands there first
    bool held;       // and another copy has it open as its log
    const char *log; // Log.txt afterwards, before this copy's name line and its line
};

const StartCase START_CASES[] = {
    {"FreshReplacesTheOldLog", false, true, false, ""},
    {"FreshMakesOne", false, false, false, ""},
    {"FreshAddsToALogAnotherCopyHasOpen", false, true, true, "old\n"},
    {"UndecidedAppends", true, true, false, "old\n"},
    {"UndecidedMakesOne", true, false, false, ""},
    {"UndecidedAddsToALogAnotherCopyHasOpen", true, true, true, "old\n"},
};

class LogStartCase : public LogStart, public ::testing::WithParamInterface<StartCase> {};

TEST_P(LogStartCase, LeavesTheLogItShould) {
    const StartCase &c = GetParam();
    if (c.old_log) {
        write_text(LOG_FILE_NAME, "old\n");
    }
    fixture::ScratchDir other;
    write_text((other.path() + "/Log.txt").c_str(), "other\n");
    HANDLE held = c.held ? hold_open_as_another_copy(LOG_FILE_NAME) : INVALID_HANDLE_VALUE;
    ASSERT_EQ(c.held, held != INVALID_HANDLE_VALUE);
    log_line("line");
    if (c.undecided) {
        log_start_undecided();
    } else {
        (void)log_start();
    }
    log_line("after"); // written at once, now that the log has started
    log_close();
    if (held != INVALID_HANDLE_VALUE) {
        CloseHandle(held);
    }
    EXPECT_EQ(fixture::read_file(LOG_FILE_NAME), c.log + name_line() + "line\nafter\n");
    EXPECT_EQ(fixture::read_file(other.path() + "/Log.txt"), "other\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, LogStartCase, ::testing::ValuesIn(START_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// What `run` prints on stderr.
std::string stderr_of(void (*run)()) {
    std::fflush(stderr);
    const int saved = _dup(_fileno(stderr));
    FILE *capture = std::fopen("stderr.txt", "wb");
    if (saved < 0 || capture == nullptr) {
        return "(stderr not captured)";
    }
    _dup2(_fileno(capture), _fileno(stderr));
    run();
    std::fflush(stderr);
    _dup2(saved, _fileno(stderr));
    _close(saved);
    std::fclose(capture);
    return fixture::read_file("stderr.txt");
}

TEST_F(LogStart, DirectoryAtTheLogsNameMeansNoLogSaidOnceOnStderr) {
    ASSERT_TRUE(std::filesystem::create_directory(LOG_FILE_NAME));
    log_line("line");
    const std::string said = stderr_of([] {
        EXPECT_FALSE(log_start());
        log_line("more"); // goes nowhere, and does not fail
        log_line("and more");
    });
    EXPECT_NE(said.find("gamelib: cannot create Log.txt in "), std::string::npos) << said;
    EXPECT_NE(said.find("; running without a log\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("gamelib:"), said.rfind("gamelib:")) << "said more than once:\n" << said;
    log_close();
    log_start_undecided();
    EXPECT_TRUE(std::filesystem::is_directory(LOG_FILE_NAME));
}

//------------------------------------------------------------------------------------
// The start directory
//------------------------------------------------------------------------------------

TEST(StartDirectory, RestoreGoesBackToTheRecordedDirectoryOnce) {
    fixture::ScratchDir start;
    fixture::ScratchDir elsewhere;
    fixture::WorkingDirectory cwd(start.path());
    start_directory_record();
    std::filesystem::current_path(elsewhere.path());
    start_directory_restore();
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), start.path()));
    std::filesystem::current_path(elsewhere.path());
    start_directory_restore(); // nothing recorded any more
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), elsewhere.path()));
}

//------------------------------------------------------------------------------------
// Sleeping to a deadline
//------------------------------------------------------------------------------------

std::int64_t process_cpu_ns() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ns = [](const FILETIME &t) {
        return ((static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 100;
    };
    return ns(kernel) + ns(user);
}

TEST(SleepUntil, WakesAtOrAfterEachDeadline) {
    for (int step = 0; step < 20; ++step) {
        const std::int64_t deadline = monotonic_ns() + 3000000; // 3 ms ahead
        sleep_until_ns(deadline);
        EXPECT_GE(monotonic_ns(), deadline) << "step " << step;
    }
}

TEST(SleepUntil, PassedDeadlineReturnsAtOnce) {
    const std::int64_t before = monotonic_ns();
    sleep_until_ns(before - 1000000000);
    EXPECT_LT(monotonic_ns() - before, 100000000); // far less than the second it lies behind
}

// The fault this catches: a sleep that fails and returns at once turns the deadline loop
// into a busy wait (clock_nanosleep's absolute mode does so on this runtime).
TEST(SleepUntil, SleepsWithoutSpinning) {
    const std::int64_t cpu_before = process_cpu_ns();
    const std::int64_t wall_before = monotonic_ns();
    for (int frame = 0; frame < 12; ++frame) {
        sleep_until_ns(wall_before + (frame + 1) * 16666667LL);
    }
    const std::int64_t wall = monotonic_ns() - wall_before;
    const std::int64_t cpu = process_cpu_ns() - cpu_before;
    EXPECT_GE(wall, 12 * 16666667LL);
    EXPECT_LT(cpu, wall / 2) << "CPU " << cpu / 1000000 << " ms over " << wall / 1000000 << " ms";
}

//------------------------------------------------------------------------------------
// One running copy
//------------------------------------------------------------------------------------

// A mutex namespace prefix of this test's own, so that no running copy of the program and no
// other test process shares its names.
std::string own_prefix(const char *test) {
    return instance_lock_places().front() + "spiral-test-" + std::to_string(GetCurrentProcessId()) +
           "-" + test + "-";
}

TEST(SingleInstance, ClaimIsKeptUntilReleased) {
    const std::string prefix = own_prefix("kept");
    ASSERT_EQ(instance_claim(prefix), InstanceClaim::Claimed) << failure_reason();
    EXPECT_EQ(instance_claim(prefix), InstanceClaim::Claimed);
    // While held, the name exists for everyone else.
    HANDLE other = CreateMutexA(nullptr, FALSE, (prefix + INSTANCE_NAME).c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(other);
    instance_release();
    other = CreateMutexA(nullptr, FALSE, (prefix + INSTANCE_NAME).c_str());
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS))
        << "the release leaves the name behind";
    CloseHandle(other);
}

TEST(SingleInstance, MutexHeldElsewhereRefusesTheClaim) {
    const std::string prefix = own_prefix("mutex");
    HANDLE other = CreateMutexA(nullptr, FALSE, (prefix + INSTANCE_NAME).c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(instance_claim(prefix), InstanceClaim::HeldElsewhere);
    CloseHandle(other);
    EXPECT_EQ(instance_claim(prefix), InstanceClaim::Claimed) << failure_reason();
    instance_release();
}

// A copy refused while the running copy has its log open adds its refusal to that log.
TEST_F(LogStart, RefusedCopyAppendsToTheRunningCopysLog) {
    const std::string prefix = own_prefix("start");
    log_line("running");
    ASSERT_EQ(instance_start({prefix}), InstanceClaim::Claimed);
    // Another process's view: the claim is held elsewhere (this process's own mutex, opened
    // again) and the running copy's log is open. Release first so this process can be refused.
    HANDLE claim = CreateMutexA(nullptr, FALSE, (prefix + INSTANCE_NAME).c_str());
    HANDLE log = hold_open_as_another_copy(LOG_FILE_NAME);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    log_close();
    instance_release();
    log_line("refused");
    EXPECT_EQ(instance_start({prefix}), InstanceClaim::HeldElsewhere);
    log_close();
    CloseHandle(log);
    CloseHandle(claim);
    instance_release();
    EXPECT_EQ(fixture::read_file(LOG_FILE_NAME),
              name_line() + "running\ngamelib: one copy per user: holding " + prefix +
                  INSTANCE_NAME + "\n" + name_line() +
                  "refused\n二重起動されています、ソフトを終了します\ngamelib: started twice: "
                  "another copy is already running for this user, so this one ends\n");
}

TEST(SingleInstance, WindowOfTheClassRefusesTheClaim) {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = INSTANCE_NAME;
    ASSERT_NE(RegisterClassA(&window_class), 0);
    HWND window = CreateWindowA(INSTANCE_NAME, "gamelib", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                                nullptr, nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) {
        UnregisterClassA(INSTANCE_NAME, window_class.hInstance);
        // Under wine without an X display no window can be made at all.
        GTEST_SKIP() << "cannot make a window here (error " << GetLastError() << ")";
    }
    EXPECT_EQ(instance_claim(own_prefix("window")), InstanceClaim::HeldElsewhere);
    DestroyWindow(window);
    UnregisterClassA(INSTANCE_NAME, window_class.hInstance);
    EXPECT_EQ(instance_claim(own_prefix("window")), InstanceClaim::Claimed) << failure_reason();
    instance_release();
}

} // namespace
