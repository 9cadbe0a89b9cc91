// console_test.cpp: AllocConsole() and freopen_s() on Linux - the console devices keep the
// inherited standard streams (pipe, file or terminal), a terminal gets unbuffered output,
// and any other path behaves like freopen().
//
// DEPENDENCIES: compat, GoogleTest, POSIX fork/pipe and a pseudo-terminal from openpty().
// LIMITATIONS:  each console check runs in a forked child, so that redirecting or
//               re-buffering stdin/stdout never touches the test runner's own streams.
#include "compat/win32.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

//------------------------------------------------------------------------------------
// Child processes
//------------------------------------------------------------------------------------

// Runs body in a child whose descriptor replaced_fd is a copy of target_fd, and returns the
// child's exit status (body's result), or -1 if it did not exit normally. A child reports
// a failed step through a distinct non-zero status.
int run_in_child(int replaced_fd, int target_fd, int (*body)()) {
    // Anything still buffered in the runner would otherwise be written twice.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        if (dup2(target_fd, replaced_fd) < 0) {
            _exit(100);
        }
        const int status = body();
        fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Everything readable from fd until end of file.
std::string read_all(int fd) {
    std::string text;
    char chunk[256] = {};
    ssize_t count = 0;
    while ((count = read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(count));
    }
    return text;
}

// Console start-up as the program does it, then two numbers.
int print_through_console() {
    if (AllocConsole() == 0) {
        return 10;
    }
    FILE *fp = nullptr;
    if (freopen_s(&fp, "CONOUT$", "w", stdout) != 0) {
        return 11;
    }
    if (fp != stdout) {
        return 12;
    }
    printf("%d\n", 42);
    fprintf(fp, "%d\n", -7);
    return 0;
}

// The same with the device name in lower case, which Windows accepts too.
int print_through_lower_case_console() {
    FILE *fp = nullptr;
    if (freopen_s(&fp, "conout$", "w", stdout) != 0 || fp != stdout) {
        return 11;
    }
    printf("%d\n", 42);
    fprintf(fp, "%d\n", -7);
    return 0;
}

// "a" through stdio, then "b" straight to the descriptor: the order they arrive in shows
// whether stdio held "a" back (buffered) or wrote it at once (unbuffered).
int interleave_stdio_and_write() {
    FILE *fp = nullptr;
    if (freopen_s(&fp, "CONOUT$", "w", stdout) != 0 || fp != stdout) {
        return 11;
    }
    fputs("a", stdout);
    if (write(STDOUT_FILENO, "b", 1) != 1) {
        return 13;
    }
    return 0;
}

// Console input as the program opens it, then one number.
int read_through_console() {
    FILE *fp = nullptr;
    if (freopen_s(&fp, "CONIN$", "r", stdin) != 0) {
        return 11;
    }
    if (fp != stdin) {
        return 12;
    }
    int value = 0;
    if (scanf("%d", &value) != 1) {
        return 13;
    }
    return value == 1729 ? 0 : 14;
}

//------------------------------------------------------------------------------------
// Redirected stdout: a pipe or a file
//------------------------------------------------------------------------------------

enum class Target {
    PIPE,
    FILE_ON_DISK,
};

struct OutputCase {
    const char *label;  // test name
    Target target;      // where the child's stdout goes
    int (*body)();      // what the child does
    const char *output; // what must arrive there, in order
};

const OutputCase OUTPUT_CASES[] = {
    {"PipeKeepsOutput", Target::PIPE, print_through_console, "42\n-7\n"},
    {"FileKeepsOutput", Target::FILE_ON_DISK, print_through_console, "42\n-7\n"},
    {"LowerCaseDeviceName", Target::PIPE, print_through_lower_case_console, "42\n-7\n"},
    // Not a terminal: stdio keeps buffering, so "a" only leaves at the final flush.
    {"PipeStaysBuffered", Target::PIPE, interleave_stdio_and_write, "ba"},
    {"FileStaysBuffered", Target::FILE_ON_DISK, interleave_stdio_and_write, "ba"},
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const OutputCase &c, std::ostream *os) {
    *os << c.label;
}

class ConsoleOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ConsoleOutput, ReachesTheInheritedStdout) {
    const OutputCase &c = GetParam();
    std::string output;
    if (c.target == Target::PIPE) {
        int fds[2] = {-1, -1};
        ASSERT_EQ(pipe(fds), 0) << std::strerror(errno);
        // The outputs are a few bytes: they fit the pipe before the child exits.
        const int status = run_in_child(STDOUT_FILENO, fds[1], c.body);
        close(fds[1]);
        output = read_all(fds[0]);
        close(fds[0]);
        ASSERT_EQ(status, 0);
    } else {
        std::string path =
            (std::filesystem::temp_directory_path() / "compat_console_XXXXXX").string();
        const int fd = mkstemp(path.data());
        ASSERT_GE(fd, 0) << std::strerror(errno);
        unlink(path.c_str());
        const int status = run_in_child(STDOUT_FILENO, fd, c.body);
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        output = read_all(fd);
        close(fd);
        ASSERT_EQ(status, 0);
    }
    EXPECT_EQ(output, c.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleOutput, ::testing::ValuesIn(OUTPUT_CASES),
                         [](const ::testing::TestParamInfo<OutputCase> &case_info) {
                             return std::string(case_info.param.label);
                         });

//------------------------------------------------------------------------------------
// A terminal, and console input
//------------------------------------------------------------------------------------

TEST(ConsoleTerminal, OutputIsUnbuffered) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    // Raw mode: what the child writes arrives byte for byte.
    termios mode{};
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    cfmakeraw(&mode);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);

    // The runner keeps the slave open, so the output stays readable after the child exits.
    const int status = run_in_child(STDOUT_FILENO, slave, interleave_stdio_and_write);
    EXPECT_EQ(status, 0);

    // On a line-buffered terminal "a" would only leave at the child's final flush, after "b".
    std::string output;
    pollfd ready{master, POLLIN, 0};
    while (output.size() < 2 && poll(&ready, 1, 5000) == 1) {
        char chunk[16] = {};
        const ssize_t count = read(master, chunk, sizeof chunk);
        if (count <= 0) {
            break;
        }
        output.append(chunk, static_cast<std::size_t>(count));
    }
    close(slave);
    close(master);
    EXPECT_EQ(output, "ab");
}

TEST(ConsoleInput, ReadsTheInheritedStdin) {
    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe(fds), 0) << std::strerror(errno);
    ASSERT_EQ(write(fds[1], "1729\n", 5), 5);
    close(fds[1]);
    const int status = run_in_child(STDIN_FILENO, fds[0], read_through_console);
    close(fds[0]);
    EXPECT_EQ(status, 0);
}

//------------------------------------------------------------------------------------
// Other paths and bad arguments
//------------------------------------------------------------------------------------

TEST(FreopenS, OtherPathReopensTheStream) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    std::string first = (dir / "compat_first_XXXXXX").string();
    std::string second = (dir / "compat_second_XXXXXX").string();
    const int first_fd = mkstemp(first.data());
    const int second_fd = mkstemp(second.data());
    ASSERT_GE(first_fd, 0);
    ASSERT_GE(second_fd, 0);
    close(first_fd);
    close(second_fd);

    FILE *stream = fopen(first.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    FILE *fp = nullptr;
    EXPECT_EQ(freopen_s(&fp, second.c_str(), "w", stream), 0);
    ASSERT_NE(fp, nullptr);
    fputs("reopened", fp);
    fclose(fp);

    FILE *check = fopen(second.c_str(), "r");
    ASSERT_NE(check, nullptr);
    char text[32] = {};
    EXPECT_NE(fgets(text, sizeof text, check), nullptr);
    fclose(check);
    EXPECT_STREQ(text, "reopened");
    EXPECT_EQ(std::filesystem::file_size(first), 0u);

    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

TEST(FreopenS, FailedReopenReturnsErrnoAndNullStream) {
    std::string path = (std::filesystem::temp_directory_path() / "compat_missing_XXXXXX").string();
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    close(fd);

    FILE *stream = fopen(path.c_str(), "r");
    ASSERT_NE(stream, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // After a failed freopen() the C library keeps the stream's memory and nothing may free it.
    __lsan_ignore_object(stream);
#endif
    FILE *fp = stream;
    // freopen() has closed stream by now, whatever the outcome: it is not touched again.
    EXPECT_EQ(freopen_s(&fp, "/nonexistent-compat-dir/file.txt", "r", stream), ENOENT);
    EXPECT_EQ(fp, nullptr);
    std::filesystem::remove(path);
}

TEST(FreopenS, NullArgumentsAreInvalid) {
    FILE *fp = stdout;
    EXPECT_EQ(freopen_s(nullptr, "CONOUT$", "w", stdout), EINVAL);
    EXPECT_EQ(freopen_s(&fp, "CONOUT$", "w", nullptr), EINVAL);
    EXPECT_EQ(fp, nullptr);
    fp = stdin;
    EXPECT_EQ(freopen_s(&fp, nullptr, "r", stdin), EINVAL);
    EXPECT_EQ(fp, nullptr);
}

} // namespace
