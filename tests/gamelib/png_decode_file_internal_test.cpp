// The PNG decoder behind LoadImageFile() on files, tested from inside the library: the ways a
// path can fail to be a readable file (missing, a directory, a FIFO, a socket, no permission,
// link loops), relative paths, and the reason given for each.
//
// DEPENDS ON:   gamelib/src/png_decode.h, tests/support/png_fixture.h (PNGs made by libpng's
//               encoder), GoogleTest, POSIX (FIFOs, sockets, symlinks, permissions, /proc).
#include "png_decode.h"
#include "support/png_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using gamelib::detail::decode_png_file;
using gamelib::detail::DecodedImage;
using gamelib::detail::PNG_MAX_FILE_BYTES;
using gamelib::detail::PngStatus;
using Bytes = std::vector<std::uint8_t>;

const char *status_name(PngStatus status) {
    switch (status) {
    case PngStatus::Ok:
        return "Ok";
    case PngStatus::CannotOpen:
        return "CannotOpen";
    case PngStatus::NotDecodable:
        return "NotDecodable";
    }
    return "?";
}

// What a failed decode must leave behind: exactly what was there before.
DecodedImage sentinel_image() {
    DecodedImage image;
    image.width = 7;
    image.height = 3;
    image.has_alpha = true;
    image.rgba = {1, 2, 3, 4};
    return image;
}

void expect_sentinel(const DecodedImage &image) {
    EXPECT_EQ(image.width, 7);
    EXPECT_EQ(image.height, 3);
    EXPECT_TRUE(image.has_alpha);
    EXPECT_EQ(image.rgba, (Bytes{1, 2, 3, 4}));
}

Bytes cut(Bytes png, std::size_t size) {
    png.resize(size);
    return png;
}

Bytes as_bytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

//====================================================================================
// Files
//====================================================================================

int open_descriptor_count() {
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// 3x2 RGBA with one fully transparent pixel
const Bytes SMALL_RGBA = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 0,
                          1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 255};

void expect_small_rgba(const DecodedImage &image) {
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_TRUE(image.has_alpha);
    EXPECT_EQ(image.rgba, SMALL_RGBA);
}

std::string small_png_file(const fixture::ScratchDir &dir, const std::string &name) {
    const std::string path = dir.file(name);
    fixture::write_file(path, fixture::make_rgba_png(3, 2, SMALL_RGBA));
    return path;
}

void check_posix(bool ok, const char *what) {
    if (!ok) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    }
}

struct FileCase {
    const char *name;
    std::string (*prepare)(const fixture::ScratchDir &dir); // returns the path to decode
    PngStatus status;                                          // expected
    bool needs_non_root = false; // root reads anything, so the permission check can only fail for others
    bool fifo = false;           // guard against a decoder stuck in open() hanging the suite
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }

const FileCase FILE_CASES[] = {
    {"Missing", [](const fixture::ScratchDir &dir) { return dir.file("missing.png"); }, PngStatus::CannotOpen},
    {"MissingDirectoryOnTheWay", [](const fixture::ScratchDir &dir) { return dir.file("texture/bullet2.png"); },
     PngStatus::CannotOpen},
    {"Directory",
     [](const fixture::ScratchDir &dir) {
         const std::string path = dir.file("images.png");
         check_posix(mkdir(path.c_str(), 0755) == 0, "mkdir");
         return path;
     },
     PngStatus::CannotOpen},
    {"Fifo",
     [](const fixture::ScratchDir &dir) {
         const std::string path = dir.file("pipe.png");
         check_posix(mkfifo(path.c_str(), 0644) == 0, "mkfifo");
         return path;
     },
     PngStatus::CannotOpen, false, true},
    {"CharacterDevice", [](const fixture::ScratchDir &) { return std::string("/dev/null"); }, PngStatus::CannotOpen},
    {"Socket",
     [](const fixture::ScratchDir &dir) {
         const std::string path = dir.file("socket.png");
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         check_posix(path.size() < sizeof address.sun_path, "socket path length");
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         check_posix(fd >= 0, "socket");
         const bool bound = bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
         close(fd);
         check_posix(bound, "bind");
         return path;
     },
     PngStatus::CannotOpen},
    {"NoReadPermission",
     [](const fixture::ScratchDir &dir) {
         const std::string path = small_png_file(dir, "locked.png");
         check_posix(chmod(path.c_str(), 0) == 0, "chmod");
         return path;
     },
     PngStatus::CannotOpen, true},
    {"SymlinkLoop",
     [](const fixture::ScratchDir &dir) {
         check_posix(symlink("b.png", dir.file("a.png").c_str()) == 0, "symlink");
         check_posix(symlink("a.png", dir.file("b.png").c_str()) == 0, "symlink");
         return dir.file("a.png");
     },
     PngStatus::CannotOpen},
    {"DanglingSymlink",
     [](const fixture::ScratchDir &dir) {
         check_posix(symlink("gone.png", dir.file("link.png").c_str()) == 0, "symlink");
         return dir.file("link.png");
     },
     PngStatus::CannotOpen},
    {"EmptyFile",
     [](const fixture::ScratchDir &dir) {
         fixture::write_file(dir.file("empty.png"), {});
         return dir.file("empty.png");
     },
     PngStatus::NotDecodable},
    {"TextFileNamedPng",
     [](const fixture::ScratchDir &dir) {
         fixture::write_file(dir.file("notes.png"), as_bytes("not an image\n"));
         return dir.file("notes.png");
     },
     PngStatus::NotDecodable},
    {"TruncatedFile",
     [](const fixture::ScratchDir &dir) {
         fixture::write_file(dir.file("cut.png"), cut(fixture::make_rgba_png(3, 2, SMALL_RGBA), 60));
         return dir.file("cut.png");
     },
     PngStatus::NotDecodable},
    // A valid PNG at the front, then sparse zeros past the file size limit
    {"LargerThanFileLimit",
     [](const fixture::ScratchDir &dir) {
         const std::string path = small_png_file(dir, "huge.png");
         check_posix(truncate(path.c_str(), (off_t)PNG_MAX_FILE_BYTES + 1) == 0, "truncate");
         return path;
     },
     PngStatus::NotDecodable},
    {"ValidAbsolutePath", [](const fixture::ScratchDir &dir) { return small_png_file(dir, "sprite.png"); },
     PngStatus::Ok},
    {"SymlinkToValidFile",
     [](const fixture::ScratchDir &dir) {
         small_png_file(dir, "sprite.png");
         check_posix(symlink("sprite.png", dir.file("alias.png").c_str()) == 0, "symlink");
         return dir.file("alias.png");
     },
     PngStatus::Ok},
    // The decoder goes by content, so a PNG under another name still loads
    {"PngNamedBmp", [](const fixture::ScratchDir &dir) { return small_png_file(dir, "sprite.bmp"); }, PngStatus::Ok},
};

class PngDecodeFile : public testing::TestWithParam<FileCase> {};

TEST_P(PngDecodeFile, StatusAndNoDescriptorLeft) {
    const FileCase &c = GetParam();
    if (c.needs_non_root && geteuid() == 0) {
        GTEST_SKIP() << "running as root, which can read any file";
    }
    fixture::ScratchDir dir;
    const std::string path = c.prepare(dir);
    const int descriptors_before = open_descriptor_count();

    // A decoder that opens the FIFO without O_NONBLOCK waits for a writer forever. The guard waits
    // for the decoder to come back by itself (at once, when it is right); if it has not after a
    // generous while, the guard plays the writer to release it and the test fails instead of hanging.
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    bool had_to_release = false;
    std::thread guard;
    if (c.fifo) {
        guard = std::thread([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (returned.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
                return;
            }
            had_to_release = true;
            while (!done) {
                lock.unlock();
                const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    close(fd);
                }
                lock.lock();
                returned.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; });
            }
        });
    }
    DecodedImage image = sentinel_image();
    std::string detail;
    const PngStatus status = decode_png_file(path.c_str(), image, &detail);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    returned.notify_all();
    if (guard.joinable()) {
        guard.join();
    }

    EXPECT_FALSE(had_to_release) << "decode_png_file() blocked in open() until a writer arrived";
    EXPECT_EQ(status_name(status), std::string(status_name(c.status))) << detail;
    EXPECT_EQ(open_descriptor_count(), descriptors_before) << "file descriptor leaked";
    if (c.status == PngStatus::Ok) {
        expect_small_rgba(image);
    } else {
        expect_sentinel(image);
        EXPECT_FALSE(detail.empty()) << "no reason given for the log";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PngDecodeFile, testing::ValuesIn(FILE_CASES),
                         [](const testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

// The program loads "data/texture/bullet2.png" relative to where it was started
TEST(PngDecodeFileRelative, ResolvesAgainstWorkingDirectory) {
    fixture::ScratchDir dir;
    check_posix(mkdir(dir.file("texture").c_str(), 0755) == 0, "mkdir");
    small_png_file(dir, "texture/sprite.png");
    fixture::WorkingDirectory here(dir.path());

    DecodedImage image;
    std::string detail;
    ASSERT_EQ(decode_png_file("texture/sprite.png", image, &detail), PngStatus::Ok) << detail;
    expect_small_rgba(image);
    DecodedImage missing = sentinel_image();
    EXPECT_EQ(decode_png_file("sprite.png", missing, &detail), PngStatus::CannotOpen);
    expect_sentinel(missing);
}

TEST(PngDecodeFileDetail, NamesTheReason) {
    fixture::ScratchDir dir;
    DecodedImage image;
    std::string detail;
    EXPECT_EQ(decode_png_file(dir.file("missing.png").c_str(), image, &detail), PngStatus::CannotOpen);
    EXPECT_EQ(detail, "cannot open: No such file or directory");
    EXPECT_EQ(decode_png_file(dir.path().c_str(), image, &detail), PngStatus::CannotOpen);
    EXPECT_EQ(detail, "is a directory");
    EXPECT_EQ(decode_png_file("/dev/null", image, &detail), PngStatus::CannotOpen);
    EXPECT_EQ(detail, "not a regular file");
    const std::string big = small_png_file(dir, "big.png");
    check_posix(truncate(big.c_str(), (off_t)PNG_MAX_FILE_BYTES + 1) == 0, "truncate");
    EXPECT_EQ(decode_png_file(big.c_str(), image, &detail), PngStatus::NotDecodable);
    EXPECT_EQ(detail, "file too large");
}

} // namespace
