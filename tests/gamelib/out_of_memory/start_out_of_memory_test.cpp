// Running out of memory. Start-up: whichever allocation of InitLibrary() fails, it returns -1
// with a log line (or copes and returns 0), no exception escapes, and nothing is left half set
// up. The PNG decoder: whichever allocation fails, it says "out of memory" and leaves its
// output as it was, and no exception escapes. A binary of its own, since it replaces the global
// operator new to fail the n-th allocation on request.
#include "gamelib.h"
#include "gamelib_memory.h"
#include "decode/png_decode.h"
#include "support/png_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

// The replacements below pair malloc() with free() themselves; GCC cannot see that through
// the code it inlines them into.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

bool g_armed = false; // count (and fail) allocations
long g_count = 0;     // allocations since arming
long g_fail_at = 0;   // the one that fails, counted from 1

} // namespace

void *operator new(std::size_t size) {
    if (g_armed && ++g_count == g_fail_at) {
        throw std::bad_alloc();
    }
    if (void *memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void *operator new[](std::size_t size) {
    return operator new(size);
}

// The library allocates with new (std::nothrow) as well: those allocations fail the same way,
// with a null instead of an exception, and are freed by the operator delete below.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    if (g_armed && ++g_count == g_fail_at) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept {
    return operator new(size, tag);
}

void operator delete(void *memory) noexcept {
    std::free(memory);
}

void operator delete[](void *memory) noexcept {
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete[](void *memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

constexpr long MAX_ALLOCATIONS = 10000; // far more than a start-up makes

TEST(StartOutOfMemory, EveryFailedAllocationGivesMinusOneAndALogLine) {
    long failures = 0;
    for (long n = 1; n <= MAX_ALLOCATIONS; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        fixture::ScratchDir dir;
        fixture::WorkingDirectory cwd(dir.path());
        gamelib::memory::reset();
        ASSERT_EQ(ChangeWindowMode(1), 0);
        ASSERT_EQ(SetScreenMode(64, 48, 32, 60), 0);
        g_count = 0;
        g_fail_at = n;
        g_armed = true;
        int result = 0;
        try {
            result = InitLibrary();
        } catch (...) {
            g_armed = false;
            FAIL() << "an exception escaped InitLibrary()";
        }
        g_armed = false;
        if (g_count < n) {
            // Fewer allocations than n: nothing failed, and the start-up is a normal one.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ShutdownLibrary(), 0);
            break;
        }
        if (result == -1) {
            ++failures;
            std::string log = fixture::read_file(dir.file("Log.txt"));
            // Said by the service that ran out, or by the start-up for the rest.
            EXPECT_NE(log.find("out of memory"), std::string::npos) << log;
            // Not running, and nothing half set up: the next start-up is a whole one.
            EXPECT_EQ(PumpMessages(), -1);
            ASSERT_EQ(InitLibrary(), 0);
        } else {
            EXPECT_EQ(result, 0);
        }
        EXPECT_EQ(SetDrawTarget(DRAW_TARGET_BACK), 0);
        EXPECT_EQ(ShutdownLibrary(), 0);
    }
    // Otherwise the table above proved nothing.
    EXPECT_GT(failures, 0) << "no allocation of the start-up could be made to fail";
}

using gamelib::detail::DecodedImage;
using gamelib::detail::PngStatus;

struct DecodeCase {
    const char *name;
    bool from_file;   // decode_png_file(), else decode_png_memory()
    bool file_exists; // from_file only: the file is there (a missing one gives a long reason)
};

const DecodeCase DECODE_CASES[] = {
    {"a good file", true, true},
    {"the same bytes in memory", false, false},
    {"a missing file", true, false},
};

TEST(DecodeOutOfMemory, EveryFailedAllocationSaysSoAndLeavesTheImageAlone) {
    const std::vector<std::uint8_t> png =
        fixture::make_rgb_png(2, 2, std::vector<std::uint8_t>(12, 0x40));
    fixture::ScratchDir dir;
    const std::string good = dir.file("good.png");
    const std::string missing = dir.file("a name long enough to take memory in its reason.png");
    fixture::write_file(good, png);
    for (const DecodeCase &c : DECODE_CASES) {
        SCOPED_TRACE(c.name);
        long failures = 0;
        for (long n = 1; n <= MAX_ALLOCATIONS; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
            DecodedImage out;
            out.width = 7; // what a failed decode must leave as it was
            std::string detail;
            PngStatus status = PngStatus::Ok;
            g_count = 0;
            g_fail_at = n;
            g_armed = true;
            try {
                status =
                    c.from_file
                        ? gamelib::detail::decode_png_file((c.file_exists ? good : missing).c_str(),
                                                           out, &detail)
                        : gamelib::detail::decode_png_memory(png.data(), png.size(), out, &detail);
            } catch (...) {
                g_armed = false;
                FAIL() << "an exception escaped the decoder";
            }
            g_armed = false;
            if (g_count < n) {
                // Nothing failed: the decode is a normal one.
                EXPECT_EQ(status,
                          c.from_file && !c.file_exists ? PngStatus::CannotOpen : PngStatus::Ok);
                break;
            }
            ++failures;
            EXPECT_EQ(status, PngStatus::NotDecodable);
            EXPECT_EQ(detail, "out of memory");
            EXPECT_EQ(out.width, 7);
        }
        // Otherwise the case proved nothing.
        EXPECT_GT(failures, 0) << "no allocation of the decoder could be made to fail";
    }
}

} // namespace
