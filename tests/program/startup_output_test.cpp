// What a whole run of the program shows and prints, to the pixel and to the character: the
// sheet drawn opaque at the origin, pixel for pixel as the file stores it, and the path
// query's own failure text when the working directory is gone.
#include "program_fixture.h"

#include "gamelib.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

using gamelib::memory::Event;

// The shipped sheet decoded by libpng itself, 8-bit RGBA, independently of the library.
struct Rgba {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // 4 bytes a pixel, rows top to bottom
};

Rgba decode_shipped_sheet() {
    Rgba sheet;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    std::string path = std::string(SPIRAL_SOURCE_DIR) + "/data/texture/bullet2.png";
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return sheet;
    }
    image.format = PNG_FORMAT_RGBA;
    sheet.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, sheet.pixels.data(), 0, nullptr) == 0) {
        sheet.pixels.clear();
        return sheet;
    }
    sheet.width = static_cast<int>(image.width);
    sheet.height = static_cast<int>(image.height);
    return sheet;
}

TEST_F(ProgramTest, WholeSheetShowsEveryPixelAsStoredWhateverItsAlpha) {
    install_sheet();
    Rgba sheet = decode_shipped_sheet();
    ASSERT_GT(sheet.width, 0) << "the shipped sheet could not be decoded";
    int part_transparent = 0;
    for (size_t i = 3; i < sheet.pixels.size(); i += 4) {
        part_transparent += sheet.pixels[i] != 0 && sheet.pixels[i] != 255;
    }
    // Only such pixels (and clear ones with a colour) tell an opaque draw from a blended one.
    ASSERT_GT(part_transparent, 1000);

    // The first frame, as presented: the bullets lie around (400, 300), clear of the sheet.
    std::vector<std::uint32_t> frame;
    gamelib::memory::set_flip_hook([&](int flip) {
        if (flip == 1) {
            const std::uint32_t *shown = gamelib::memory::presented_frame();
            frame.assign(shown, shown + gamelib::memory::width() * gamelib::memory::height());
            gamelib::memory::post(Event::CloseRequest);
        }
    });
    ProgramRun run = this->run();
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.output, startup_lines(0) + "0");
    ASSERT_FALSE(frame.empty());

    const int frame_width = gamelib::memory::width();
    int wrong = 0;
    for (int y = 0; y < sheet.height; ++y) {
        for (int x = 0; x < sheet.width; ++x) {
            const std::uint8_t *p = &sheet.pixels[(static_cast<size_t>(y) * sheet.width + x) * 4];
            std::uint32_t want = static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
            std::uint32_t got = frame[static_cast<size_t>(y) * frame_width + x] & 0xFFFFFF;
            if (got != want && ++wrong <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex << got
                              << ", the file stores " << want << " (alpha " << std::dec << int(p[3])
                              << ")";
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels of the sheet not shown as stored";
}

TEST_F(ProgramTest, DeletedWorkingDirectoryPrintsThePathQueryFailureWithoutALineBreak) {
    // Removed once the program stands in it, so the working directory has no name.
    struct RemovedOnEntry : fixture::WorkingDirectory {
        explicit RemovedOnEntry(const std::string &dir) : fixture::WorkingDirectory(dir) {
            EXPECT_EQ(rmdir(dir.c_str()), 0);
        }
    };
    std::string gone = scratch_.file("gone");
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    RemovedOnEntry cwd(gone);
    gamelib::memory::hold_key(KEY_ESCAPE, true);
    ProgramRun run = run_here();
    EXPECT_EQ(run.status, 0);
    // The failure text and the trace line on one console line; the sheet could not be found.
    EXPECT_EQ(run.output, std::string("GetFullPathName failed.") + SOURCE_CPP_PATH + "[" +
                              std::to_string(SHEET_LOAD_LINE) + "]:-1\n");
}

// The trace line prints the number of the line that loads the sheet, and that number is 91:
// a change that moves the load moves what every console shows.
TEST(TraceLine, NamesLine91) {
    EXPECT_EQ(SHEET_LOAD_LINE, 91);
}

} // namespace
