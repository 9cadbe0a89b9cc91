// full_path_test.cpp: GetFullPathNameA() on Linux - the joining and normalising through
// compat::full_path() with a table of working directories and names, then the real call
// from scratch working directories (plain, deeper than MAX_PATH, deleted).
//
// DEPENDENCIES: compat, GoogleTest, POSIX directory calls.
// LIMITATIONS:  the working-directory tests chdir() the whole test process and put it back
//               afterwards, so they must not run on several threads at once.
#include "compat/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t GUARD_BYTES = 16; // bytes past buffer_length that must stay untouched
constexpr char GUARD_BYTE = '\x5A';

//------------------------------------------------------------------------------------
// compat::full_path(): a table of (cwd, name, buffer length) -> (result, text, file part)
//------------------------------------------------------------------------------------

// Working directories sized so the joined path with "/bullet2.png" is 259 or 260 bytes long.
const std::string CWD_247 = "/" + std::string(246, 'd'); // 247 bytes
const std::string CWD_248 = "/" + std::string(247, 'd'); // 248 bytes

// Each "x/../" cancels itself, so only the normalised length must count against the buffer.
std::string repeated(const char *piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}
const std::string SELF_CANCELLING_NAME = repeated("x/../", 60) + "bullet2.png"; // 311 bytes

enum class Outcome {
    WRITTEN,   // result = length; buffer holds text; file part as given
    TOO_SMALL, // result = size needed; buffer all zeros; file part untouched
    FAILS,     // result = 0; buffer all zeros; file part untouched
};

struct PathCase {
    const char *label;   // test name
    const char *cwd;     // working directory; nullptr = could not be read
    const char *name;    // name passed in; nullptr allowed
    DWORD buffer_length; // bytes
    Outcome outcome;
    DWORD result;          // expected return value
    std::string text;      // expected buffer contents when WRITTEN
    const char *file_part; // expected last component when WRITTEN; nullptr = expect nullptr
};

const std::vector<PathCase> PATH_CASES = {
    // Joining
    {"PlainJoin", "/work/spiral", "data/texture/bullet2.png", MAX_PATH, Outcome::WRITTEN, 37,
     "/work/spiral/data/texture/bullet2.png", "bullet2.png"},
    {"SingleComponent", "/work/spiral", "bullet2.png", MAX_PATH, Outcome::WRITTEN, 24,
     "/work/spiral/bullet2.png", "bullet2.png"},
    {"CwdIsRoot", "/", "bullet2.png", MAX_PATH, Outcome::WRITTEN, 12, "/bullet2.png",
     "bullet2.png"},
    {"CwdWithTrailingSeparator", "/work/spiral/", "bullet2.png", MAX_PATH, Outcome::WRITTEN, 24,
     "/work/spiral/bullet2.png", "bullet2.png"},

    // Dot segments
    {"DotSegmentsDropped", "/work/spiral", "./data/./texture/./bullet2.png", MAX_PATH,
     Outcome::WRITTEN, 37, "/work/spiral/data/texture/bullet2.png", "bullet2.png"},
    {"SingleDotIsCwd", "/work/spiral", ".", MAX_PATH, Outcome::WRITTEN, 12, "/work/spiral",
     "spiral"},
    {"DotDotRemovesPrevious", "/work/spiral", "../assets/../spiral2/x.png", MAX_PATH,
     Outcome::WRITTEN, 19, "/work/spiral2/x.png", "x.png"},
    {"DotDotEndsOnDirectory", "/work/spiral", "data/..", MAX_PATH, Outcome::WRITTEN, 12,
     "/work/spiral", "spiral"},
    {"DotDotAtRoot", "/", "../x.png", MAX_PATH, Outcome::WRITTEN, 6, "/x.png", "x.png"},
    {"DotDotBeyondRoot", "/work/spiral", "../../../../etc/x", MAX_PATH, Outcome::WRITTEN, 6,
     "/etc/x", "x"},
    {"DotDotBackToRoot", "/work/spiral", "../..", MAX_PATH, Outcome::WRITTEN, 1, "/", nullptr},
    {"DotsInsideNamesKept", "/work/spiral", ".hidden/..x/...png", MAX_PATH, Outcome::WRITTEN, 31,
     "/work/spiral/.hidden/..x/...png", "...png"},
    {"DotSegmentsInCwd", "/work/./old/../spiral", "bullet2.png", MAX_PATH, Outcome::WRITTEN, 24,
     "/work/spiral/bullet2.png", "bullet2.png"},

    // Separators
    {"Backslashes", "/work/spiral", "data\\texture\\bullet2.png", MAX_PATH, Outcome::WRITTEN, 37,
     "/work/spiral/data/texture/bullet2.png", "bullet2.png"},
    {"BackslashDotDot", "/work/spiral", "..\\spiral2\\x.png", MAX_PATH, Outcome::WRITTEN, 19,
     "/work/spiral2/x.png", "x.png"},
    {"RepeatedSeparators", "/work/spiral", "data//texture\\\\/bullet2.png", MAX_PATH,
     Outcome::WRITTEN, 37, "/work/spiral/data/texture/bullet2.png", "bullet2.png"},
    {"TrailingSeparator", "/work/spiral", "data/texture/", MAX_PATH, Outcome::WRITTEN, 26,
     "/work/spiral/data/texture/", nullptr},
    {"TrailingRepeatedBackslashes", "/work/spiral", "data\\\\", MAX_PATH, Outcome::WRITTEN, 18,
     "/work/spiral/data/", nullptr},
    {"DotDotThenTrailingSeparator", "/work/spiral", "data/../", MAX_PATH, Outcome::WRITTEN, 13,
     "/work/spiral/", nullptr},

    // Absolute names ignore the working directory
    {"AbsoluteName", "/work/spiral", "/opt//game/./old/../data.png", MAX_PATH, Outcome::WRITTEN, 18,
     "/opt/game/data.png", "data.png"},
    {"AbsoluteBackslashName", "/work/spiral", "\\opt\\game\\data.png", MAX_PATH, Outcome::WRITTEN,
     18, "/opt/game/data.png", "data.png"},
    {"AbsoluteNameWithoutCwd", nullptr, "/opt/game/data.png", MAX_PATH, Outcome::WRITTEN, 18,
     "/opt/game/data.png", "data.png"},
    {"RootName", "/work/spiral", "/", MAX_PATH, Outcome::WRITTEN, 1, "/", nullptr},

    // Buffer size
    {"ExactFit", CWD_247.c_str(), "bullet2.png", MAX_PATH, Outcome::WRITTEN, 259,
     CWD_247 + "/bullet2.png", "bullet2.png"},
    {"OneByteTooLong", CWD_248.c_str(), "bullet2.png", MAX_PATH, Outcome::TOO_SMALL, 261, "",
     nullptr},
    {"ZeroLengthBufferAsksForSize", "/work/spiral", "bullet2.png", 0, Outcome::TOO_SMALL, 25, "",
     nullptr},
    {"SizeCountsNormalisedPath", "/work/spiral", SELF_CANCELLING_NAME.c_str(), 25, Outcome::WRITTEN,
     24, "/work/spiral/bullet2.png", "bullet2.png"},

    // Failures
    {"EmptyName", "/work/spiral", "", MAX_PATH, Outcome::FAILS, 0, "", nullptr},
    {"NullName", "/work/spiral", nullptr, MAX_PATH, Outcome::FAILS, 0, "", nullptr},
    {"RelativeNameWithoutCwd", nullptr, "data/texture/bullet2.png", MAX_PATH, Outcome::FAILS, 0, "",
     nullptr},
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const PathCase &c, std::ostream *os) {
    *os << c.label;
}

class FullPathTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(FullPathTable, ResolvesAsWindowsWould) {
    const PathCase &c = GetParam();

    // Zeros inside the buffer so a partial write shows; guard bytes after it so an overrun shows.
    std::vector<char> storage(c.buffer_length + GUARD_BYTES, '\0');
    std::fill(storage.begin() + c.buffer_length, storage.end(), GUARD_BYTE);
    char *const buffer = storage.data();
    char untouched = '\0';
    char *file_part = &untouched;

    const DWORD result = compat::full_path(c.cwd, c.name, c.buffer_length, buffer, &file_part);

    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(std::all_of(storage.begin() + c.buffer_length, storage.end(), [](char b) {
        return b == GUARD_BYTE;
    })) << "wrote past buffer_length";

    if (c.outcome == Outcome::WRITTEN) {
        ASSERT_LT(strnlen(buffer, c.buffer_length), c.buffer_length) << "no NUL inside the buffer";
        EXPECT_EQ(std::string(buffer), c.text);
        if (c.file_part == nullptr) {
            EXPECT_EQ(file_part, nullptr);
        } else {
            // Must point into the caller's buffer, at the last component.
            EXPECT_EQ(file_part, buffer + c.text.size() - std::strlen(c.file_part));
            EXPECT_STREQ(file_part, c.file_part);
        }
    } else {
        EXPECT_TRUE(std::all_of(storage.begin(), storage.begin() + c.buffer_length, [](char b) {
            return b == '\0';
        })) << "buffer written although the call did not succeed";
        EXPECT_EQ(file_part, &untouched) << "file part changed although the call did not succeed";
    }

    // The file part is optional: the same call without it gives the same result and text.
    std::vector<char> again(c.buffer_length + 1, '\0');
    EXPECT_EQ(compat::full_path(c.cwd, c.name, c.buffer_length, again.data(), nullptr), c.result);
    EXPECT_EQ(std::memcmp(again.data(), buffer, c.buffer_length), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FullPathTable, ::testing::ValuesIn(PATH_CASES),
                         [](const ::testing::TestParamInfo<PathCase> &case_info) {
                             return std::string(case_info.param.label);
                         });

//------------------------------------------------------------------------------------
// GetFullPathNameA(): the real working directory
//------------------------------------------------------------------------------------

// The process's working directory, read independently of the code under test.
std::string current_directory() {
    std::vector<char> buffer(1 << 16, '\0');
    return getcwd(buffer.data(), buffer.size()) != nullptr ? std::string(buffer.data())
                                                           : std::string();
}

// Moves the process into a fresh scratch directory and back to where it was afterwards,
// whatever the test did to the directory in between.
class WorkingDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        original_ = open(".", O_RDONLY | O_DIRECTORY);
        ASSERT_GE(original_, 0) << std::strerror(errno);
        std::string pattern =
            (std::filesystem::temp_directory_path() / "compat_full_path_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        scratch_ = pattern;
        ASSERT_EQ(chdir(scratch_.c_str()), 0) << std::strerror(errno);
    }

    void TearDown() override {
        if (original_ >= 0) {
            EXPECT_EQ(fchdir(original_), 0) << std::strerror(errno);
            close(original_);
        }
        if (!scratch_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_, ignored);
        }
    }

    int original_ = -1;   // descriptor of the directory to return to
    std::string scratch_; // scratch directory as created
};

TEST_F(WorkingDirectoryTest, ResolvesDataFileThatDoesNotExist) {
    const std::string cwd = current_directory();
    ASSERT_FALSE(cwd.empty());
    ASSERT_FALSE(std::filesystem::exists("data/texture/bullet2.png"));
    const std::string expected = cwd + "/data/texture/bullet2.png";

    char buffer[MAX_PATH] = {};
    char *file_part = nullptr;
    const DWORD result = GetFullPathNameA("data/texture/bullet2.png", MAX_PATH, buffer, &file_part);

    EXPECT_EQ(result, expected.size());
    EXPECT_EQ(std::string(buffer), expected);
    ASSERT_NE(file_part, nullptr);
    EXPECT_EQ(file_part, buffer + expected.size() - std::strlen("bullet2.png"));
    EXPECT_STREQ(file_part, "bullet2.png");
}

TEST_F(WorkingDirectoryTest, DeepDirectoryAsksForSizeThenFits) {
    // Six levels of 60 characters: the full path needs well over MAX_PATH bytes.
    for (char level = 'a'; level < 'g'; ++level) {
        const std::string name(60, level);
        ASSERT_EQ(mkdir(name.c_str(), 0700), 0) << std::strerror(errno);
        ASSERT_EQ(chdir(name.c_str()), 0) << std::strerror(errno);
    }
    const std::string expected = current_directory() + "/data/texture/bullet2.png";
    ASSERT_GT(expected.size() + 1, static_cast<std::size_t>(MAX_PATH));

    char small[MAX_PATH] = {};
    char untouched = '\0';
    char *file_part = &untouched;
    const DWORD needed = GetFullPathNameA("data/texture/bullet2.png", MAX_PATH, small, &file_part);
    EXPECT_EQ(needed, expected.size() + 1);
    EXPECT_TRUE(std::all_of(std::begin(small), std::end(small), [](char b) { return b == '\0'; }));
    EXPECT_EQ(file_part, &untouched);

    // The usual Windows pattern: ask for the size, then call again with a buffer that big.
    std::vector<char> large(needed, '\0');
    const DWORD length =
        GetFullPathNameA("data/texture/bullet2.png", needed, large.data(), &file_part);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(std::string(large.data()), expected);
    EXPECT_STREQ(file_part, "bullet2.png");
}

TEST_F(WorkingDirectoryTest, WorkingDirectoryLongerThanPathMax) {
    // Deeper than the kernel's one-page getcwd limit: the directory is still readable and
    // the path is still resolved. Descending one relative step at a time keeps each call
    // short; the levels are removed the same way, since their full names are too long.
    const std::string level(200, 'l');
    int depth = 0;
    for (; depth < 30; ++depth) {
        if (mkdir(level.c_str(), 0700) != 0 || chdir(level.c_str()) != 0) {
            break;
        }
    }
    ASSERT_EQ(depth, 30) << std::strerror(errno);

    std::string expected;
    std::vector<char> cwd(1 << 16, '\0');
    if (getcwd(cwd.data(), cwd.size()) != nullptr) {
        expected = std::string(cwd.data()) + "/bullet2.png";
    }

    std::vector<char> buffer(1 << 16, '\0');
    char *file_part = nullptr;
    const DWORD length = GetFullPathNameA("bullet2.png", static_cast<DWORD>(buffer.size()),
                                          buffer.data(), &file_part);

    for (; depth > 0; --depth) {
        ASSERT_EQ(chdir(".."), 0) << std::strerror(errno);
        ASSERT_EQ(rmdir(level.c_str()), 0) << std::strerror(errno);
    }

    ASSERT_FALSE(expected.empty()) << "getcwd() could not read the deep directory";
    ASSERT_GT(expected.size(), static_cast<std::size_t>(4096));
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(std::string(buffer.data()), expected);
    EXPECT_STREQ(file_part, "bullet2.png");
}

TEST_F(WorkingDirectoryTest, DeletedWorkingDirectoryFailsForRelativeNames) {
    ASSERT_EQ(mkdir("gone", 0700), 0) << std::strerror(errno);
    ASSERT_EQ(chdir("gone"), 0) << std::strerror(errno);
    ASSERT_EQ(rmdir((scratch_ + "/gone").c_str()), 0) << std::strerror(errno);

    char buffer[MAX_PATH] = {};
    char untouched = '\0';
    char *file_part = &untouched;
    EXPECT_EQ(GetFullPathNameA("data/texture/bullet2.png", MAX_PATH, buffer, &file_part), 0u);
    EXPECT_TRUE(
        std::all_of(std::begin(buffer), std::end(buffer), [](char b) { return b == '\0'; }));
    EXPECT_EQ(file_part, &untouched);

    // An absolute name does not need the working directory.
    EXPECT_EQ(GetFullPathNameA("/opt/game/data.png", MAX_PATH, buffer, &file_part), 18u);
    EXPECT_STREQ(buffer, "/opt/game/data.png");
}

} // namespace
