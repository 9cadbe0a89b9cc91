// The table of bad files, and the bytes and plants it is made of.
//
// DEPENDS ON:   png_fixture.h, posix_fixture.h, png_decode.h (the limits only), POSIX.
// LEAVES OUT:   running the cases (the tests that use the table).
#include "support/bad_files.h"

#include "decode/png_decode.h"
#include "support/png_fixture.h"
#include "support/posix_fixture.h"

#include <cstring>
#include <stdexcept>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fixture {

namespace {

using gamelib::detail::PNG_MAX_CHUNK_BYTES;
using gamelib::detail::PNG_MAX_DIMENSION;
using gamelib::detail::PNG_MAX_FILE_BYTES;
using Bytes = std::vector<std::uint8_t>;

//------------------------------------------------------------------------------------
// PNG bytes, each wrong in one way
//------------------------------------------------------------------------------------

Bytes cut(Bytes png, std::size_t size) {
    // A size beyond the end would pad the image with zero bytes instead of shortening it, so it
    // has to stay below png.size(). The image came in by value, so the caller's bytes are
    // untouched.
    png.resize(size);
    return png;
}

// Cuts a fresh noise_png(). The table works out its offsets on one noise_png() and cuts another,
// which holds only while that function returns the same bytes on every call.
Bytes cut(std::size_t size) {
    return cut(noise_png(), size);
}

// The offset is that of the chunk's length field: the type stands 4 bytes further on and the data
// 8.
std::size_t chunk_at(const Bytes &png, const char *type) {
    return require_chunk(png, type);
}

std::size_t crc_offset(const Bytes &png, const char *type) {
    const std::size_t offset = chunk_at(png, type);
    // A chunk is 4 bytes of length, 4 of type, the data and then the CRC. For IHDR, at offset 8
    // behind the signature with 13 bytes of data, this gives 8 + 8 + 13 = 29.
    return offset + 8 + chunk_length(png, offset);
}

// One bit of the byte at `at` flipped
Bytes flip(std::size_t at) {
    Bytes png = noise_png();
    // XOR changes the byte whatever its value, where a plain assignment might store what was
    // already there. The CRC is left alone, so data and checksum disagree, and at() throws on an
    // offset past the end.
    png.at(at) ^= 0x40;
    return png;
}

// A PNG length may be at most 0x7fffffff, so the table tries that value, far past the end of the
// file, and values above it. The chunk CRC covers type and data but not the length.
Bytes with_length(const char *type, std::uint32_t length) {
    return with_chunk_length(noise_png(), type, length);
}

// IHDR claims another size, under a correct CRC
Bytes with_size(std::uint32_t width, std::uint32_t height) {
    return with_claimed_size(noise_png(), width, height);
}

// Copies by range, so zero bytes inside the string survive. The GIF case passes its length of 13
// explicitly for the same reason: without it the string would end at the first zero, after 7
// bytes.
Bytes text(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// Just over the chunk limit; the data itself is never looked at
Bytes huge_chunk(const char *type, bool after_image_data) {
    Bytes png = noise_png();
    // The limit plus one is the 8388609 spelled out in the table's expected messages, so a change
    // to PNG_MAX_CHUNK_BYTES must be carried over there.
    insert_chunk_after(png, chunk_at(png, after_image_data ? "IDAT" : "IHDR"),
                       make_chunk(type, Bytes(PNG_MAX_CHUNK_BYTES + 1, 'a')));
    return png;
}

Bytes with_bad_zlib_header() {
    Bytes png = noise_png();
    const std::size_t idat = chunk_at(png, "IDAT");
    png[idat + 8] = 0x00; // compression method 0 does not exist
    // With a matching CRC the damage gets past the chunk check and is met only when the data is
    // inflated. Without this step the case would merely repeat IdatDataFlipped.
    fix_crc(png, idat);
    return png;
}

Bytes without_idat() {
    Bytes png = noise_png();
    // noise_png() holds more than one IDAT, as CutBetweenIdats relies on, so all of them have to
    // go for the image to count as having none.
    remove_chunks(png, "IDAT");
    return png;
}

Bytes palette_without_plte() {
    PngSpec spec;
    spec.width = 4;
    spec.height = 1;
    spec.color_type = PNG_COLOR_TYPE_PALETTE;
    // Two entries cover the samples 0 and 1, so the image is valid until its PLTE is removed and
    // the missing palette is its only defect.
    spec.palette = {{1, 2, 3}, {4, 5, 6}};
    spec.samples = {0, 1, 1, 0};
    Bytes png = make_png(spec);
    remove_chunks(png, "PLTE");
    return png;
}

// Bit depth 4, which RGBA does not allow
Bytes with_rgba_depth_4() {
    Bytes png = noise_png();
    const std::size_t ihdr = chunk_at(png, "IHDR");
    // The first 8 skips the chunk's length and type, the second the 4-byte width and 4-byte
    // height, which leaves the bit depth.
    png[ihdr + 8 + 8] = 4;
    fix_crc(png, ihdr);
    return png;
}

Bytes with_bad_signature() {
    Bytes png = noise_png();
    // A PNG starts with 0x89. The other seven signature bytes stay right, so only a comparison
    // that includes the first byte notices.
    png[0] = 0x88;
    return png;
}

Bytes signature_then_garbage() {
    Bytes png = cut(PNG_SIGNATURE_BYTES);
    for (int i = 0; i < 300; ++i) {
        // A fixed formula gives the same garbage on every run. The cast keeps the low 8 bits: 7,
        // 158, then 309 - 256 = 53.
        png.push_back((std::uint8_t)(i * 151 + 7));
    }
    return png;
}

//------------------------------------------------------------------------------------
// Things that are not a regular file of PNG bytes
//------------------------------------------------------------------------------------

void make_directories() {
    // Paths are relative, so the working directory must be a fresh scratch directory: mkdir fails
    // on a "data" left by an earlier case.
    check_posix(mkdir("data", 0755) == 0, "mkdir data");
    check_posix(mkdir("data/texture", 0755) == 0, "mkdir data/texture");
}

// Does nothing on purpose: plant_bad_file() calls the plant of a row without content
// unconditionally, so even this case needs a function.
void plant_nothing() {
}

// Cannot use make_directories(), because "data/texture" itself has to be the file that stops the
// path lookup.
void plant_file_for_directory() {
    check_posix(mkdir("data", 0755) == 0, "mkdir data");
    write_file("data/texture", noise_png());
}

// POSIX lets a directory be opened for reading, so this case is not settled by open() failing, and
// its expected reason lacks the "cannot open" prefix.
void plant_directory() {
    make_directories();
    check_posix(mkdir(BAD_FILE_PATH, 0755) == 0, "mkdir");
}

// A plain open for reading waits until a writer appears. The table row therefore sets the fifo
// flag, which makes run_against() guard the call.
void plant_fifo() {
    make_directories();
    check_posix(mkfifo(BAD_FILE_PATH, 0644) == 0, "mkfifo");
}

// A relative target is resolved from the link's own directory, so "removed.png" means
// data/texture/removed.png. symlink() does not require the target to exist, which the dangling
// case depends on.
void plant_symlink(const char *target) {
    make_directories();
    check_posix(symlink(target, BAD_FILE_PATH) == 0, "symlink");
}

void plant_socket() {
    make_directories();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The extra byte is the terminating zero. The path with it has to fit into sun_path, which
    // holds 108 bytes on Linux.
    std::memcpy(address.sun_path, BAD_FILE_PATH, std::strlen(BAD_FILE_PATH) + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check_posix(fd >= 0, "socket");
    const bool bound = bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    // Closed before the check, so a failed bind leaves no descriptor behind. The socket's name
    // stays in the file system after the close, and that name is what the case needs.
    close(fd);
    check_posix(bound, "bind");
}

// A good PNG, searchable directories on the way: only the file's own mode refuses
void plant_unreadable_png() {
    make_directories();
    write_file(BAD_FILE_PATH, noise_png());
    // A working directory closed to other users would give the same "Permission denied" for the
    // wrong reason. Root ignores the file's mode, hence the unprivileged flag in the table row.
    check_posix(chmod(".", 0711) == 0 && chmod(BAD_FILE_PATH, 0) == 0, "chmod");
}

void plant_symlink_loop() {
    plant_symlink("loop.png");
    // bullet2.png leads to loop.png and back again, so the lookup gives up with "Too many levels
    // of symbolic links".
    check_posix(symlink("bullet2.png", "data/texture/loop.png") == 0, "symlink");
}

// A good PNG at the front, then a sparse hole just past the file size limit: refused unread
void plant_oversized_png() {
    make_directories();
    write_file(BAD_FILE_PATH, noise_png());
    check_posix(truncate(BAD_FILE_PATH, (off_t)PNG_MAX_FILE_BYTES + 1) == 0, "truncate");
}

} // namespace

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadFile. Failed cases then show their name.
void PrintTo(const BadFile &c, std::ostream *os) {
    *os << c.name;
}

BadFileRun run_against(const BadFile &c, const std::function<void()> &call) {
    // Counted before the guards exist and again after their scope has closed, so descriptors they
    // hold only in between do not enter the difference.
    const int descriptors_before = open_descriptor_count();
    BadFileRun run;
    {
        FifoGuard guard(c.fifo ? BAD_FILE_PATH : nullptr);
        Unprivileged other_user(c.unprivileged);
        if (other_user.failed()) {
            // Going on as the original user could let the call read a file meant to be refused,
            // and the result would say nothing about the case.
            throw std::runtime_error("cannot switch to an unprivileged user");
        }
        call();
        // Asked after the call has returned but while the guard is still alive. If the call
        // throws, no result is returned and both guards are destroyed on the way out.
        run.blocked = guard.finish();
    }
    // Zero means the call closed what it opened: 5 descriptors before and 6 after give 1 left
    // open.
    run.descriptors_left = open_descriptor_count() - descriptors_before;
    return run;
}

// The two wordings are compared as whole lines, so their spacing counts, including the space
// between path and line break in the second.
std::string load_failure_line(LoadLine line, const char *path) {
    return line == LoadLine::Missing ? std::string("画像ファイル ") + path + " がありません\n"
                                     : std::string("Image File Load Error : ") + path + " \n";
}

void plant_bad_file(const BadFile &c) {
    // Content wins if a row has both. Plants make their own directories because some cases need
    // them absent, so make_directories() runs only for rows with content.
    if (c.content == nullptr) {
        c.plant();
        return;
    }
    make_directories();
    write_file(BAD_FILE_PATH, c.content());
}

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Its rows hold functions, and bytes or files are made only when a case is planted. The
// "cannot open" reasons follow the system's own error texts, and 16385 in the size messages is
// PNG_MAX_DIMENSION plus one.
const std::vector<BadFile> &bad_files() {
    using enum LoadLine;
    // Fields are filled by position, so rows that rely on a plant must still name the content
    // slot. This null is what sends plant_bad_file() to the plant.
    const auto no_content = nullptr;
    static const std::vector<BadFile> table = {
        // Nothing that opens as a regular file
        {"NothingThere", Missing, "cannot open: No such file or directory", no_content,
         make_directories},
        {"NoDirectoryOnTheWay", Missing, "cannot open: No such file or directory", no_content,
         plant_nothing},
        {"TextureIsAFile", Missing, "cannot open: Not a directory", no_content,
         plant_file_for_directory},
        {"Directory", Missing, "is a directory", no_content, plant_directory},
        {"FifoWithoutWriter", Missing, "not a regular file", no_content, plant_fifo, false,
         /*fifo=*/true},
        {"SymlinkToDevNull", Missing, "not a regular file", no_content,
         [] { plant_symlink("/dev/null"); }},
        // A device that never reaches end-of-file
        {"SymlinkToDevZero", Missing, "not a regular file", no_content,
         [] { plant_symlink("/dev/zero"); }},
        {"Socket", Missing, "cannot open: No such device or address", no_content, plant_socket},
        {"NoReadPermission", Missing, "cannot open: Permission denied", no_content,
         plant_unreadable_png,
         /*unprivileged=*/true},
        {"SymlinkLoop", Missing, "cannot open: Too many levels of symbolic links", no_content,
         plant_symlink_loop},
        {"DanglingSymlink", Missing, "cannot open: No such file or directory", no_content,
         [] { plant_symlink("removed.png"); }},
        {"LargerThanFileLimit", Broken, "file too large", no_content, plant_oversized_png},

        // Cut short anywhere
        {"Empty", Broken, "empty file", [] { return Bytes{}; }},
        {"CutInSignature", Broken, "truncated", [] { return cut(5); }},
        {"SignatureOnly", Broken, "truncated", [] { return cut(PNG_SIGNATURE_BYTES); }},
        {"CutInIhdr", Broken, "truncated", [] { return cut(PNG_SIGNATURE_BYTES + 8 + 6); }},
        {"CutBeforeIdat", Broken, "truncated", [] { return cut(chunk_at(noise_png(), "IDAT")); }},
        {"CutInFirstIdat", Broken, "truncated",
         [] { return cut(chunk_at(noise_png(), "IDAT") + 8 + 20); }},
        {"CutInIdatCrc", Broken, "truncated",
         [] { return cut(crc_offset(noise_png(), "IDAT") + 2); }},
        {"CutBetweenIdats", Broken, "truncated",
         [] { return cut(find_chunk(noise_png(), "IDAT", 1)); }},
        {"CutBeforeIend", Broken, "truncated", [] { return cut(chunk_at(noise_png(), "IEND")); }},
        {"LastByteMissing", Broken, "truncated", [] { return cut(noise_png().size() - 1); }},

        // Damaged chunks
        {"IhdrCrcWrong", Broken, LIBPNG_WORDING,
         [] { return flip(crc_offset(noise_png(), "IHDR")); }},
        {"IdatCrcWrong", Broken, LIBPNG_WORDING,
         [] { return flip(crc_offset(noise_png(), "IDAT") + 3); }},
        {"IdatDataFlipped", Broken, LIBPNG_WORDING,
         [] { return flip(chunk_at(noise_png(), "IDAT") + 8 + 5); }},
        {"IendCrcWrong", Broken, LIBPNG_WORDING,
         [] { return flip(crc_offset(noise_png(), "IEND")); }},
        {"IhdrLength7fffffff", Broken, LIBPNG_WORDING,
         [] { return with_length("IHDR", 0x7fffffff); }},
        {"IdatLengthPastEndOfFile", Broken, LIBPNG_WORDING,
         [] { return with_length("IDAT", 0x7fffffff); }},
        {"IhdrLengthOver31Bits", Broken, LIBPNG_WORDING,
         [] { return with_length("IHDR", 0x80000000); }},
        {"IdatLengthOver31Bits", Broken, LIBPNG_WORDING,
         [] { return with_length("IDAT", 0x80000010); }},
        {"CorruptDeflateStreamWithValidCrc", Broken, LIBPNG_WORDING, with_bad_zlib_header},
        {"NoIdat", Broken, LIBPNG_WORDING, without_idat},
        {"PaletteImageWithoutPlte", Broken, LIBPNG_WORDING, palette_without_plte},

        // What IHDR claims, under a correct CRC
        {"Ihdr100000x1", Broken, "image too large: 100000 x 1",
         [] { return with_size(100000, 1); }},
        {"Ihdr20000x20000", Broken, "image too large: 20000 x 20000",
         [] { return with_size(20000, 20000); }},
        // The pixel count overflows 32 bits
        {"Ihdr100000x100000", Broken, "image too large: 100000 x 100000",
         [] { return with_size(100000, 100000); }},
        {"IhdrOnePixelTooWide", Broken, "image too large: 16385 x 1",
         [] { return with_size(PNG_MAX_DIMENSION + 1, 1); }},
        {"IhdrOnePixelTooTall", Broken, "image too large: 1 x 16385",
         [] { return with_size(1, PNG_MAX_DIMENSION + 1); }},
        {"IhdrFourBillionWide", Broken, LIBPNG_WORDING, [] { return with_size(0xFFFFFFFF, 1); }},
        {"IhdrZeroWidth", Broken, LIBPNG_WORDING, [] { return with_size(0, 7); }},
        // Within the size limit, but a few hundred bytes of image data cannot fill a gigabyte of
        // pixels: refused before that memory is taken (libpng alone would find out only after)
        {"IhdrLargestSizeWithTinyImageData", Broken, "too little image data",
         [] { return with_size(PNG_MAX_DIMENSION, PNG_MAX_DIMENSION); }},
        // The compressed rows are those of a 9x7 image; an eighth row is missing
        {"IdatTooShortForImage", Broken, LIBPNG_WORDING, [] { return with_size(9, 8); }},
        {"IhdrBitDepthInvalidForRgba", Broken, LIBPNG_WORDING, with_rgba_depth_4},

        // Not a PNG at all, or only at first sight
        {"SignatureOneByteWrong", Broken, "not a PNG file", with_bad_signature},
        {"SignatureThenGarbage", Broken, LIBPNG_WORDING, signature_then_garbage},
        {"TextFile", Broken, "not a PNG file", [] { return text("bullet sheet goes here\n"); }},
        {"OtherImageFormat", Broken, "not a PNG file",
         [] { return text(std::string("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13)); }},

        // Metadata too large to skip cheaply, wherever it stands
        {"HugeCompressedTextChunk", Broken, "chunk too large: zTXt, 8388609 bytes",
         [] { return huge_chunk("zTXt", false); }},
        {"HugeColourProfile", Broken, "chunk too large: iCCP, 8388609 bytes",
         [] { return huge_chunk("iCCP", false); }},
        {"HugeTextChunkAfterImageData", Broken, "chunk too large: tEXt, 8388609 bytes",
         [] { return huge_chunk("tEXt", true); }},
    };
    return table;
}

} // namespace fixture
