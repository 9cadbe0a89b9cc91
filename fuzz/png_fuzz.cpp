// libFuzzer target for the image loader: whatever bytes the fuzzer makes are decoded from memory,
// then written to a file and loaded through LoadImageFile() on the headless backend, drawn and
// released. Besides the sanitizers' findings (crash, leak, out-of-bounds access, undefined
// behaviour) and libFuzzer's (timeout, memory limit), it aborts when the two paths disagree or a
// decoded image breaks the decoder's promises.
//
// libpng comes from the system, without coverage instrumentation, so on its own the fuzzer would
// only see the few branches of our decoder. Each input also marks the kind of failure it met in
// a table of extra counters that libFuzzer treats as coverage, which keeps inputs that reach a new
// error inside libpng.
//
// DEPENDS ON:   clang's libFuzzer (-fsanitize=fuzzer), gamelib_memory, png_decode.h.
// LEAVES OUT:   the window backend; paths that are not regular files (hostile_file_test.cpp).
#include "gamelib.h"
#include "gamelib_memory.h"
#include "decode/png_decode.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using gamelib::detail::decode_png_memory;
using gamelib::detail::DecodedImage;
using gamelib::detail::PNG_MAX_DIMENSION;
using gamelib::detail::PngStatus;

constexpr int BACK_BUFFER_SIDE = 64;        // pixels, each side
constexpr std::size_t OUTCOME_SLOTS = 4096; // extra counters, one per kind of outcome (hashed)

// libFuzzer reads this section as coverage and clears it before every input.
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t g_outcomes[OUTCOME_SLOTS];

std::string g_scratch;    // private directory for the file and the library's working directory
std::string g_sheet_path; // absolute: libFuzzer itself keeps working relative to where it started

[[noreturn]] void finding(const char *what, const std::string &detail) {
    std::fprintf(stderr, "png_fuzz: %s (%s)\n", what, detail.c_str());
    std::abort();
}

// The words of a reason, hashed, without what varies freely: libpng puts the chunk's name in
// front ("IDAT: CRC error", bytes that are not letters written as "[0D]"), our own reasons put
// names and sizes after a colon ("chunk too large: zTXt, 8388609 bytes"). Counting each
// variant as new coverage would flood the corpus with them.
std::size_t outcome_slot(PngStatus status, const std::string &detail) {
    std::string words = detail;
    const std::size_t colon = detail.find(": ");
    if (colon != std::string::npos) {
        const bool chunk_name_first = detail.find(' ') > colon;
        words = chunk_name_first ? detail.substr(colon + 2) : detail.substr(0, colon);
    }
    std::uint32_t hash = 2166136261u ^ (std::uint32_t)status;
    for (char c : words) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ') {
            hash = (hash ^ (std::uint8_t)c) * 16777619u;
        }
    }
    return hash % OUTCOME_SLOTS;
}

void remove_scratch() {
    (void)ShutdownLibrary();
    (void)unlink(g_sheet_path.c_str());
    (void)rmdir((g_scratch + "/Log.txt").c_str());
    (void)rmdir(g_scratch.c_str());
}

void write_sheet(const std::uint8_t *data, std::size_t size) {
    const int fd = open(g_sheet_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        finding("cannot write the input file", g_sheet_path);
    }
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written <= 0) {
            finding("cannot write the input file", g_sheet_path);
        }
        data += written;
        size -= (std::size_t)written;
    }
    close(fd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/png-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        finding("cannot make a scratch directory", pattern);
    }
    g_scratch = pattern;
    g_sheet_path = g_scratch + "/bullet2.png";
    char started_in[4096] = {};
    if (getcwd(started_in, sizeof started_in) == nullptr || chdir(g_scratch.c_str()) != 0) {
        finding("cannot enter the scratch directory", g_scratch);
    }
    // A directory at the log's name: the library runs without a log, as it does wherever it
    // cannot write one, instead of growing a file by two lines per input.
    (void)mkdir("Log.txt", 0700);
    gamelib::memory::reset();
    (void)ChangeWindowMode(1);
    (void)SetScreenMode(BACK_BUFFER_SIDE, BACK_BUFFER_SIDE, 32, 60);
    if (InitLibrary() != 0 || SetDrawTarget(DRAW_TARGET_BACK) != 0) {
        finding("the headless library did not start", g_scratch);
    }
    if (chdir(started_in) != 0) {
        finding("cannot go back to the starting directory", started_in);
    }
    std::atexit(remove_scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    DecodedImage image;
    std::string detail;
    const PngStatus status = decode_png_memory(data, size, image, &detail);
    g_outcomes[outcome_slot(status, detail)] = 1;
    if (status == PngStatus::Ok) {
        if (image.width < 1 || image.height < 1 || image.width > PNG_MAX_DIMENSION ||
            image.height > PNG_MAX_DIMENSION ||
            image.rgba.size() != (std::size_t)image.width * (std::size_t)image.height * 4) {
            finding("decoded image of an impossible size",
                    std::to_string(image.width) + " x " + std::to_string(image.height));
        }
    } else if (image.width != 0 || image.height != 0 || !image.rgba.empty()) {
        finding("failed decode changed its output", detail);
    } else if (status == PngStatus::CannotOpen) {
        finding("memory decode reported a file problem", detail);
    }

    write_sheet(data, size);
    const int handle = LoadImageFile(g_sheet_path.c_str(), 0);
    if ((handle >= 0) != (status == PngStatus::Ok)) {
        finding(handle >= 0 ? "file loaded though the bytes do not decode"
                            : "file refused though the bytes decode",
                detail);
    }
    if (handle >= 0) {
        // Whole image, then a cell hanging over the top-left corner, mirrored
        if (DrawImage(0, 0, handle, 1) != 0 ||
            DrawImageRect(-5, -5, image.width / 2, image.height / 2, 32, 32, handle, 1, 1, 1) !=
                0 ||
            ReleaseImage(handle, 0) != 0) {
            finding("a loaded image could not be drawn or released", std::to_string(handle));
        }
    }
    return 0;
}
