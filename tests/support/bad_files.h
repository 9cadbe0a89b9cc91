// Every kind of bad file the library may meet where it expects a PNG, in one table: what stands at
// the path, the failure line LoadImageFile() logs for it and the reason the decoder gives. The
// decoder's tests (png_decode_internal_test.cpp) and the public API's (hostile_file_test.cpp)
// both run over it, so a new kind of bad file is one new row.
//
// DEPENDS ON:   png_fixture.h (PNGs and chunk surgery), posix_fixture.h, the decoder's limits,
//               POSIX (FIFOs, sockets, links, permissions).
// LEAVES OUT:   files that decode, and cut points other than the named ones (the decoder's tests
//               sweep every prefix of a file).
#ifndef TESTS_SUPPORT_BAD_FILES_H
#define TESTS_SUPPORT_BAD_FILES_H

#include "support/png_fixture.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fixture {

// Where every case stands, relative to the working directory: the program's sprite sheet
constexpr const char *BAD_FILE_PATH = "data/texture/bullet2.png";

// The failure line LoadImageFile() logs for a case
enum class LoadLine {
    Missing, // "画像ファイル <path> がありません": nothing there that opens as a regular file
    Broken, // "Image File Load Error : <path> ": a regular file, but no PNG the library can use
};

// The reason of a case where libpng finds the fault and words it
constexpr const char *LIBPNG_WORDING = nullptr;

struct BadFile {
    const char *name;
    LoadLine line;                          // the failure line expected
    const char *reason;                     // the decoder's reason, exactly, or LIBPNG_WORDING
    std::vector<std::uint8_t> (*content)(); // a regular file of these bytes; nullptr: see `plant`
    void (*plant)() = nullptr;              // makes what stands at BAD_FILE_PATH, in the scratch
                                            // working directory
    bool unprivileged = false;              // read as a user whom the file's mode refuses
    bool fifo = false;                      // a blocking open() would hang here
};

void PrintTo(const BadFile &c, std::ostream *os);

// The table.
const std::vector<BadFile> &bad_files();

// Makes case `c` at BAD_FILE_PATH, with the directories on the way unless the case says otherwise.
void plant_bad_file(const BadFile &c);

// What a call against a case left to see besides its own result
struct BadFileRun {
    bool blocked = false;     // the FIFO guard had to release the call
    int descriptors_left = 0; // file descriptors open after the call that were not before
};

// Calls `call` once against case `c`, planted already: as the user the case asks for (throws when
// root cannot become that user; check can_drop_privileges() first), released if it blocks on the
// case's FIFO.
BadFileRun run_against(const BadFile &c, const std::function<void()> &call);

// The failure line LoadImageFile(path) logs for `line`, newline included.
std::string load_failure_line(LoadLine line, const char *path);

// The PNG the cases are cut from is fixture::noise_png() (support/png_fixture.h).

} // namespace fixture

#endif // TESTS_SUPPORT_BAD_FILES_H
