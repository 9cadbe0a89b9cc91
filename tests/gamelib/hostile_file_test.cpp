// Hostile files at the two paths the library touches on the program's behalf.
//
// The sprite sheet's path, "data/texture/bullet2.png": every kind of thing a disk can hold there
// goes through LoadImageFile() and must give -1, the one failure line that names the problem and
// a detail line, and leave no image slot, file descriptor or heap memory behind. "Log.txt": a
// FIFO or a link planted at the name is neither followed nor blocked on, and a working directory
// the process may not write leaves the library running without a log.
//
// DEPENDS ON:   library_fixture.h (headless backend, scratch working directory), png_fixture.h,
//               POSIX (FIFOs, sockets, links, permissions; seteuid() to drop root's override of
//               file modes), LeakSanitizer's interface in the sanitizer build.
// LEAVES OUT:   the decoder's wording of each reason and the sweep over every cut point
//               (png_decode_internal_test.cpp). Heap left behind is only checked in the
//               sanitizer build: glibc's per-thread cache keeps freed blocks counted as in use,
//               so mallinfo2() misses a small leak.
#include "library_fixture.h"
#include "support/posix_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

constexpr const char *SHEET = "data/texture/bullet2.png";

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

void make_sheet_directories() {
    check_posix(mkdir("data", 0755) == 0, "mkdir data");
    check_posix(mkdir("data/texture", 0755) == 0, "mkdir data/texture");
}

//====================================================================================
// PNG bytes, each wrong in one way
//====================================================================================

// 9x7 RGBA of noise, which deflate cannot shrink much, so the image data fills several IDAT chunks
Bytes good_png() {
    fixture::PngSpec spec;
    spec.width = 9;
    spec.height = 7;
    std::uint32_t noise = 12345;
    for (int i = 0; i < spec.width * spec.height * 4; ++i) {
        noise = noise * 1103515245u + 12345u;
        spec.samples.push_back((std::uint8_t)(noise >> 24));
    }
    spec.idat_bytes = 64;
    return fixture::make_png(spec);
}

std::size_t chunk(const Bytes &png, const char *type) {
    return fixture::require_chunk(png, type);
}

Bytes cut(std::size_t size) {
    Bytes png = good_png();
    png.resize(size);
    return png;
}

// The first byte of the CRC of the first chunk of `type`, with one bit flipped
Bytes bad_crc(const char *type) {
    Bytes png = good_png();
    const std::size_t offset = chunk(png, type);
    png[offset + 8 + fixture::chunk_length(png, offset)] ^= 0x20;
    return png;
}

Bytes bad_length(const char *type, std::uint32_t length) {
    return fixture::with_chunk_length(good_png(), type, length);
}

// IHDR claims another size, under a correct CRC
Bytes claimed_size(std::uint32_t width, std::uint32_t height) {
    return fixture::with_claimed_size(good_png(), width, height);
}

void plant_sheet(const Bytes &bytes) {
    make_sheet_directories();
    fixture::write_file(SHEET, bytes);
}

void plant_sheet_text(const std::string &text) { plant_sheet(Bytes(text.begin(), text.end())); }

//====================================================================================
// Whatever stands at the sheet's path
//====================================================================================

enum class Line {
    Missing, // "画像ファイル <path> がありません": nothing there that can be opened as a file
    Broken,  // "Image File Load Error : <path> ": a file, but not a PNG the library can use
};

struct HostileSheet {
    const char *name;
    void (*plant)();          // makes it, the working directory being the scratch directory
    Line line;                // the failure line expected
    const char *reason;       // the detail line's reason; nullptr where libpng words it
    bool unprivileged = false; // load as a user whom the file's mode refuses
    bool fifo = false;        // a blocking open() would hang here
};

void PrintTo(const HostileSheet &c, std::ostream *os) { *os << c.name; }

const HostileSheet HOSTILE_SHEETS[] = {
    // Nothing that can be opened as a regular file
    {"NothingThere", [] {}, Line::Missing, "cannot open: No such file or directory"},
    {"TextureIsAFile",
     [] {
         check_posix(mkdir("data", 0755) == 0, "mkdir data");
         fixture::write_file("data/texture", good_png());
     },
     Line::Missing, "cannot open: Not a directory"},
    {"Directory",
     [] {
         make_sheet_directories();
         check_posix(mkdir(SHEET, 0755) == 0, "mkdir");
     },
     Line::Missing, "is a directory"},
    {"FifoWithoutWriter",
     [] {
         make_sheet_directories();
         check_posix(mkfifo(SHEET, 0644) == 0, "mkfifo");
     },
     Line::Missing, "not a regular file", false, true},
    {"SymlinkToDevNull",
     [] {
         make_sheet_directories();
         check_posix(symlink("/dev/null", SHEET) == 0, "symlink");
     },
     Line::Missing, "not a regular file"},
    // A device that never reaches end-of-file
    {"SymlinkToDevZero",
     [] {
         make_sheet_directories();
         check_posix(symlink("/dev/zero", SHEET) == 0, "symlink");
     },
     Line::Missing, "not a regular file"},
    {"Socket",
     [] {
         make_sheet_directories();
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::memcpy(address.sun_path, SHEET, std::strlen(SHEET) + 1);
         const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         check_posix(fd >= 0, "socket");
         const bool bound = bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
         close(fd);
         check_posix(bound, "bind");
     },
     Line::Missing, "cannot open: No such device or address"},
    // A good PNG, searchable directories on the way: only the file's own mode refuses
    {"NoReadPermission",
     [] {
         plant_sheet(good_png());
         check_posix(chmod(".", 0711) == 0 && chmod(SHEET, 0) == 0, "chmod");
     },
     Line::Missing, "cannot open: Permission denied", true},
    {"SymlinkLoop",
     [] {
         make_sheet_directories();
         check_posix(symlink("loop.png", SHEET) == 0, "symlink");
         check_posix(symlink("bullet2.png", "data/texture/loop.png") == 0, "symlink");
     },
     Line::Missing, "cannot open: Too many levels of symbolic links"},
    {"DanglingSymlink",
     [] {
         make_sheet_directories();
         check_posix(symlink("removed.png", SHEET) == 0, "symlink");
     },
     Line::Missing, "cannot open: No such file or directory"},

    // A regular file, but no usable PNG
    {"ZeroBytes", [] { plant_sheet({}); }, Line::Broken, "empty file"},
    {"CutInSignature", [] { plant_sheet(cut(5)); }, Line::Broken, "truncated"},
    {"SignatureOnly", [] { plant_sheet(cut(fixture::PNG_SIGNATURE_BYTES)); }, Line::Broken, "truncated"},
    {"CutInIhdr", [] { plant_sheet(cut(fixture::PNG_SIGNATURE_BYTES + 8 + 5)); }, Line::Broken, "truncated"},
    {"CutInFirstIdat", [] { plant_sheet(cut(chunk(good_png(), "IDAT") + 8 + 3)); }, Line::Broken, "truncated"},
    {"CutBetweenIdats",
     [] {
         const Bytes png = good_png();
         plant_sheet(cut(fixture::find_chunk(png, "IDAT", 1)));
     },
     Line::Broken, "truncated"},
    {"CutBeforeIend", [] { plant_sheet(cut(chunk(good_png(), "IEND"))); }, Line::Broken, "truncated"},
    {"LastByteMissing", [] { plant_sheet(cut(good_png().size() - 1)); }, Line::Broken, "truncated"},
    {"IhdrCrcWrong", [] { plant_sheet(bad_crc("IHDR")); }, Line::Broken, nullptr},
    {"IdatCrcWrong", [] { plant_sheet(bad_crc("IDAT")); }, Line::Broken, nullptr},
    {"IdatLengthPastEndOfFile", [] { plant_sheet(bad_length("IDAT", 0x7FFFFFFF)); }, Line::Broken, nullptr},
    {"IhdrLengthOver31Bits", [] { plant_sheet(bad_length("IHDR", 0x80000000)); }, Line::Broken, nullptr},
    {"IhdrHundredThousandSquare", [] { plant_sheet(claimed_size(100000, 100000)); }, Line::Broken,
     "image too large: 100000 x 100000"},
    // Within the size limit, but a few hundred bytes of image data cannot fill a gigabyte of
    // pixels: refused before that memory is taken (libpng alone would find out only after)
    {"IhdrLargestSizeWithTinyImageData", [] { plant_sheet(claimed_size(16384, 16384)); }, Line::Broken,
     "too little image data"},
    {"IhdrFourBillionWide", [] { plant_sheet(claimed_size(0xFFFFFFFF, 1)); }, Line::Broken, nullptr},
    {"IhdrZeroWidth", [] { plant_sheet(claimed_size(0, 7)); }, Line::Broken, nullptr},
    {"SignatureThenGarbage",
     [] {
         Bytes png = cut(fixture::PNG_SIGNATURE_BYTES);
         for (int i = 0; i < 300; ++i) {
             png.push_back((std::uint8_t)(i * 151 + 7));
         }
         plant_sheet(png);
     },
     Line::Broken, nullptr},
    {"TextFile", [] { plant_sheet_text("bullet sheet goes here\n"); }, Line::Broken, "not a PNG file"},
    {"OtherImageFormat", [] { plant_sheet_text(std::string("BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00", 12)); },
     Line::Broken, "not a PNG file"},
    // A good PNG at the front, then a sparse hole past the file size limit: refused unread
    {"LargerThanFileLimit",
     [] {
         plant_sheet(good_png());
         check_posix(truncate(SHEET, 1ll << 30) == 0, "truncate");
     },
     Line::Broken, "file too large"},
};

struct LoadOutcome {
    int handle = 0;
    bool blocked = false; // the FIFO guard had to release the load
};

LoadOutcome load_sheet(const HostileSheet &c) {
    FifoGuard guard(c.fifo ? SHEET : nullptr);
    Unprivileged other_user(c.unprivileged);
    if (other_user.failed()) {
        throw std::runtime_error("cannot switch to an unprivileged user");
    }
    LoadOutcome outcome;
    outcome.handle = LoadImageFile(SHEET, 0);
    outcome.blocked = guard.finish();
    return outcome;
}

class HostileSheetTest : public LibraryTest, public ::testing::WithParamInterface<HostileSheet> {};

TEST_P(HostileSheetTest, MinusOneWithItsLogLineAndNothingLeftBehind) {
    const HostileSheet &c = GetParam();
    if (c.unprivileged && geteuid() == 0) {
        // Probe first, so a machine where root cannot become nobody skips instead of failing
        if (!fixture::can_drop_privileges()) {
            GTEST_SKIP() << "running as root, and cannot switch to an unprivileged user";
        }
    }
    c.plant();
    fixture::write_file("good.png", good_png());
    const std::string log_before = log_text();
    const int descriptors_before = fixture::open_descriptor_count();

    const LoadOutcome outcome = load_sheet(c);
    EXPECT_FALSE(outcome.blocked) << "LoadImageFile() blocked until the FIFO got a writer";
    EXPECT_EQ(outcome.handle, -1);
    EXPECT_EQ(fixture::open_descriptor_count(), descriptors_before) << "file descriptors left open";
#if defined(LEAK_CHECK_AVAILABLE)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "heap left unreachable, see the report above";
#endif

    // The load's whole entry in the log: the failure line, then one line with the reason.
    const std::string failure = c.line == Line::Missing
                                    ? std::string("画像ファイル ") + SHEET + " がありません\n"
                                    : std::string("Image File Load Error : ") + SHEET + " \n";
    const std::string detail_prefix = std::string("Image: ") + SHEET + ": ";
    const std::string log = log_text();
    ASSERT_EQ(log.compare(0, log_before.size(), log_before), 0) << "earlier log lines changed:\n" << log;
    const std::string entry = log.substr(log_before.size());
    if (c.reason != nullptr) {
        EXPECT_EQ(entry, failure + detail_prefix + c.reason + "\n");
    } else {
        ASSERT_EQ(entry.compare(0, failure.size() + detail_prefix.size(), failure + detail_prefix), 0) << entry;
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

INSTANTIATE_TEST_SUITE_P(AtTheSheetPath, HostileSheetTest, ::testing::ValuesIn(HOSTILE_SHEETS),
                         [](const auto &info) { return std::string(info.param.name); });

// The good file the table falls back on must itself load, or the slot check proves nothing.
TEST_F(LibraryTest, TheTablesGoodPngLoadsAtTheSheetPath) {
    plant_sheet(good_png());
    const int handle = LoadImageFile(SHEET, 0);
    ASSERT_GE(handle, 0);
    EXPECT_NE(log_text().find(std::string("Image: loaded ") + SHEET + " (9 x 7, alpha)"), std::string::npos)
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

struct PlantedLog {
    const char *name;
    void (*plant)();       // puts something at "Log.txt" before the run
    const char *bystander; // what the plant points at, which the run must leave as it was
    const char *fifo;      // a FIFO a blocking open() of the log would wait on, or nullptr
};

void PrintTo(const PlantedLog &c, std::ostream *os) { *os << c.name; }

// A link to an existing regular file and a directory at the name are in lifecycle_test.cpp.
const PlantedLog PLANTED_LOGS[] = {
    {"Fifo", [] { check_posix(mkfifo("Log.txt", 0644) == 0, "mkfifo"); }, "Log.txt.unrelated", "Log.txt"},
    {"SymlinkToFifo",
     [] {
         check_posix(mkfifo("pipe", 0644) == 0, "mkfifo");
         check_posix(symlink("pipe", "Log.txt") == 0, "symlink");
     },
     "pipe", "pipe"},
    // Following it would create a file of the planter's choosing
    {"DanglingSymlink", [] { check_posix(symlink("made-through-link.txt", "Log.txt") == 0, "symlink"); },
     "made-through-link.txt", nullptr},
    // O_NOFOLLOW does not see a hard link; truncating the name would empty the other file
    {"HardLinkToAnotherFile",
     [] {
         const std::string text = "someone else's notes\n";
         fixture::write_file("notes.txt", Bytes(text.begin(), text.end()));
         check_posix(link("notes.txt", "Log.txt") == 0, "link");
     },
     "notes.txt", nullptr},
};

class PlantedLogTest : public FreshRunTest, public ::testing::WithParamInterface<PlantedLog> {};

TEST_P(PlantedLogTest, IsReplacedByAFreshFileNotFollowed) {
    const PlantedLog &c = GetParam();
    c.plant();
    fixture::write_file("sprite.png", good_png());
    const std::string bystander_before = what_is_at(c.bystander);
    {
        FifoGuard guard(c.fifo);
        run_library();
        EXPECT_FALSE(guard.finish()) << "the library blocked opening its log on a FIFO";
    }
    EXPECT_EQ(what_is_at(c.bystander), bystander_before);
    const std::string log = what_is_at("Log.txt");
    EXPECT_EQ(log.rfind("file: ", 0), 0u) << "Log.txt is not a regular file: " << log;
    EXPECT_NE(log.find("gamelib: started"), std::string::npos) << log;
    EXPECT_NE(log.find("gamelib: shut down"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(AtTheLogName, PlantedLogTest, ::testing::ValuesIn(PLANTED_LOGS),
                         [](const auto &info) { return std::string(info.param.name); });

struct ReadOnlyDirectory {
    const char *name;
    void (*plant)(); // what stands at "Log.txt" in the directory before it is made read-only
    const char *fifo; // a FIFO a blocking open() of the log would wait on, or nullptr
};

void PrintTo(const ReadOnlyDirectory &c, std::ostream *os) { *os << c.name; }

const ReadOnlyDirectory READ_ONLY_DIRECTORIES[] = {
    {"NoLogYet", [] {}, nullptr},
    {"StaleLog",
     [] {
         const std::string text = "from an earlier run\n";
         fixture::write_file("Log.txt", Bytes(text.begin(), text.end()));
     },
     nullptr},
    {"FifoAtLog", [] { check_posix(mkfifo("Log.txt", 0644) == 0, "mkfifo"); }, "Log.txt"},
};

class ReadOnlyDirectoryTest : public FreshRunTest, public ::testing::WithParamInterface<ReadOnlyDirectory> {};

TEST_P(ReadOnlyDirectoryTest, LibraryRunsWithoutALog) {
    const ReadOnlyDirectory &c = GetParam();
    c.plant();
    fixture::write_file("sprite.png", good_png());
    const std::string log_before = what_is_at("Log.txt");
    const std::vector<std::string> names_before = directory_listing();
    check_posix(chmod(".", 0555) == 0, "chmod");
    {
        Unprivileged other_user(true);
        if (other_user.failed()) {
            GTEST_SKIP() << "running as root, and cannot switch to an unprivileged user";
        }
        FifoGuard guard(c.fifo);
        run_library();
        EXPECT_FALSE(guard.finish()) << "the library blocked opening its log on a FIFO";
    }
    EXPECT_EQ(what_is_at("Log.txt"), log_before);
    EXPECT_EQ(directory_listing(), names_before) << "the run made or removed a file";
}

INSTANTIATE_TEST_SUITE_P(WorkingDirectory, ReadOnlyDirectoryTest, ::testing::ValuesIn(READ_ONLY_DIRECTORIES),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
