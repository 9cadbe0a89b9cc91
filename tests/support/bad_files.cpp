// The table of bad files, and the bytes and plants it is made of.
//
// DEPENDS ON:   png_fixture.h, posix_fixture.h, png_decode.h (the limits only), POSIX.
// LEAVES OUT:   running the cases (the tests that use the table).
#include "support/bad_files.h"

#include "png_decode.h"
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
    png.resize(size);
    return png;
}

Bytes cut(std::size_t size) { return cut(noise_png(), size); }

std::size_t chunk_at(const Bytes &png, const char *type) { return require_chunk(png, type); }

std::size_t crc_offset(const Bytes &png, const char *type) {
    const std::size_t offset = chunk_at(png, type);
    return offset + 8 + chunk_length(png, offset);
}

// One bit of the byte at `at` flipped
Bytes flip(std::size_t at) {
    Bytes png = noise_png();
    png.at(at) ^= 0x40;
    return png;
}

Bytes with_length(const char *type, std::uint32_t length) {
    return with_chunk_length(noise_png(), type, length);
}

// IHDR claims another size, under a correct CRC
Bytes with_size(std::uint32_t width, std::uint32_t height) {
    return with_claimed_size(noise_png(), width, height);
}

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Just over the chunk limit; the data itself is never looked at
Bytes huge_chunk(const char *type, bool after_image_data) {
    Bytes png = noise_png();
    insert_chunk_after(png, chunk_at(png, after_image_data ? "IDAT" : "IHDR"),
                       make_chunk(type, Bytes(PNG_MAX_CHUNK_BYTES + 1, 'a')));
    return png;
}

//------------------------------------------------------------------------------------
// Things that are not a regular file of PNG bytes
//------------------------------------------------------------------------------------

void make_directories() {
    check_posix(mkdir("data", 0755) == 0, "mkdir data");
    check_posix(mkdir("data/texture", 0755) == 0, "mkdir data/texture");
}

void plant_symlink(const char *target) {
    make_directories();
    check_posix(symlink(target, BAD_FILE_PATH) == 0, "symlink");
}

void plant_socket() {
    make_directories();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, BAD_FILE_PATH, std::strlen(BAD_FILE_PATH) + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check_posix(fd >= 0, "socket");
    const bool bound = bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    check_posix(bound, "bind");
}

} // namespace

void PrintTo(const BadFile &c, std::ostream *os) { *os << c.name; }

Bytes noise_png() {
    PngSpec spec;
    spec.width = 9;
    spec.height = 7;
    std::uint32_t noise = 12345;
    for (int i = 0; i < spec.width * spec.height * 4; ++i) {
        noise = noise * 1103515245u + 12345u;
        spec.samples.push_back((std::uint8_t)(noise >> 24));
    }
    spec.idat_bytes = 64;
    return make_png(spec);
}

BadFileRun run_against(const BadFile &c, const std::function<void()> &call) {
    const int descriptors_before = open_descriptor_count();
    BadFileRun run;
    {
        FifoGuard guard(c.fifo ? BAD_FILE_PATH : nullptr);
        Unprivileged other_user(c.unprivileged);
        if (other_user.failed()) {
            throw std::runtime_error("cannot switch to an unprivileged user");
        }
        call();
        run.blocked = guard.finish();
    }
    run.descriptors_left = open_descriptor_count() - descriptors_before;
    return run;
}

std::string load_failure_line(LoadLine line, const char *path) {
    return line == LoadLine::Missing ? std::string("画像ファイル ") + path + " がありません\n"
                                     : std::string("Image File Load Error : ") + path + " \n";
}

void plant_bad_file(const BadFile &c) {
    if (c.content == nullptr) {
        c.plant();
        return;
    }
    make_directories();
    write_file(BAD_FILE_PATH, c.content());
}

const std::vector<BadFile> &bad_files() {
    using L = LoadLine;
    static const std::vector<BadFile> table = {
        // Nothing that opens as a regular file
        {.name = "NothingThere", .plant = make_directories, .line = L::Missing,
         .reason = "cannot open: No such file or directory"},
        {.name = "NoDirectoryOnTheWay", .plant = [] {}, .line = L::Missing,
         .reason = "cannot open: No such file or directory"},
        {.name = "TextureIsAFile",
         .plant =
             [] {
                 check_posix(mkdir("data", 0755) == 0, "mkdir data");
                 write_file("data/texture", noise_png());
             },
         .line = L::Missing, .reason = "cannot open: Not a directory"},
        {.name = "Directory",
         .plant =
             [] {
                 make_directories();
                 check_posix(mkdir(BAD_FILE_PATH, 0755) == 0, "mkdir");
             },
         .line = L::Missing, .reason = "is a directory"},
        {.name = "FifoWithoutWriter",
         .plant =
             [] {
                 make_directories();
                 check_posix(mkfifo(BAD_FILE_PATH, 0644) == 0, "mkfifo");
             },
         .line = L::Missing, .reason = "not a regular file", .fifo = true},
        {.name = "SymlinkToDevNull", .plant = [] { plant_symlink("/dev/null"); }, .line = L::Missing,
         .reason = "not a regular file"},
        // A device that never reaches end-of-file
        {.name = "SymlinkToDevZero", .plant = [] { plant_symlink("/dev/zero"); }, .line = L::Missing,
         .reason = "not a regular file"},
        {.name = "Socket", .plant = plant_socket, .line = L::Missing,
         .reason = "cannot open: No such device or address"},
        // A good PNG, searchable directories on the way: only the file's own mode refuses
        {.name = "NoReadPermission",
         .plant =
             [] {
                 make_directories();
                 write_file(BAD_FILE_PATH, noise_png());
                 check_posix(chmod(".", 0711) == 0 && chmod(BAD_FILE_PATH, 0) == 0, "chmod");
             },
         .line = L::Missing, .reason = "cannot open: Permission denied", .unprivileged = true},
        {.name = "SymlinkLoop",
         .plant =
             [] {
                 plant_symlink("loop.png");
                 check_posix(symlink("bullet2.png", "data/texture/loop.png") == 0, "symlink");
             },
         .line = L::Missing, .reason = "cannot open: Too many levels of symbolic links"},
        {.name = "DanglingSymlink", .plant = [] { plant_symlink("removed.png"); }, .line = L::Missing,
         .reason = "cannot open: No such file or directory"},

        // A good PNG at the front, then a sparse hole just past the file size limit: refused unread
        {.name = "LargerThanFileLimit",
         .plant =
             [] {
                 make_directories();
                 write_file(BAD_FILE_PATH, noise_png());
                 check_posix(truncate(BAD_FILE_PATH, (off_t)PNG_MAX_FILE_BYTES + 1) == 0, "truncate");
             },
         .reason = "file too large"},

        // Cut short anywhere
        {.name = "Empty", .content = [] { return Bytes{}; }, .reason = "empty file"},
        {.name = "CutInSignature", .content = [] { return cut(5); }, .reason = "truncated"},
        {.name = "SignatureOnly", .content = [] { return cut(PNG_SIGNATURE_BYTES); }, .reason = "truncated"},
        {.name = "CutInIhdr", .content = [] { return cut(PNG_SIGNATURE_BYTES + 8 + 6); }, .reason = "truncated"},
        {.name = "CutBeforeIdat", .content = [] { return cut(chunk_at(noise_png(), "IDAT")); },
         .reason = "truncated"},
        {.name = "CutInFirstIdat",
         .content =
             [] {
                 const Bytes png = noise_png();
                 return cut(png, chunk_at(png, "IDAT") + 8 + chunk_length(png, chunk_at(png, "IDAT")) / 2);
             },
         .reason = "truncated"},
        {.name = "CutInIdatCrc", .content = [] { return cut(crc_offset(noise_png(), "IDAT") + 2); },
         .reason = "truncated"},
        {.name = "CutBetweenIdats", .content = [] { return cut(find_chunk(noise_png(), "IDAT", 1)); },
         .reason = "truncated"},
        {.name = "CutBeforeIend", .content = [] { return cut(chunk_at(noise_png(), "IEND")); },
         .reason = "truncated"},
        {.name = "LastByteMissing", .content = [] { return cut(noise_png().size() - 1); }, .reason = "truncated"},

        // Damaged chunks
        {.name = "IhdrCrcWrong", .content = [] { return flip(crc_offset(noise_png(), "IHDR")); }},
        {.name = "IdatCrcWrong", .content = [] { return flip(crc_offset(noise_png(), "IDAT") + 3); }},
        {.name = "IdatDataFlipped", .content = [] { return flip(chunk_at(noise_png(), "IDAT") + 8 + 5); }},
        {.name = "IendCrcWrong", .content = [] { return flip(crc_offset(noise_png(), "IEND")); }},
        {.name = "IhdrLength7fffffff", .content = [] { return with_length("IHDR", 0x7fffffff); }},
        {.name = "IdatLengthPastEndOfFile", .content = [] { return with_length("IDAT", 0x7fffffff); }},
        {.name = "IhdrLengthOver31Bits", .content = [] { return with_length("IHDR", 0x80000000); }},
        {.name = "IdatLengthOver31Bits", .content = [] { return with_length("IDAT", 0x80000010); }},
        {.name = "CorruptDeflateStreamWithValidCrc",
         .content =
             [] {
                 Bytes png = noise_png();
                 const std::size_t idat = chunk_at(png, "IDAT");
                 png[idat + 8] = 0x00; // zlib header: compression method 0 does not exist
                 fix_crc(png, idat);
                 return png;
             }},
        {.name = "NoIdat",
         .content =
             [] {
                 Bytes png = noise_png();
                 remove_chunks(png, "IDAT");
                 return png;
             }},
        {.name = "PaletteImageWithoutPlte",
         .content =
             [] {
                 PngSpec spec;
                 spec.width = 4;
                 spec.height = 1;
                 spec.color_type = PNG_COLOR_TYPE_PALETTE;
                 spec.palette = {{1, 2, 3}, {4, 5, 6}};
                 spec.samples = {0, 1, 1, 0};
                 Bytes png = make_png(spec);
                 remove_chunks(png, "PLTE");
                 return png;
             }},

        // What IHDR claims, under a correct CRC
        {.name = "Ihdr100000x1", .content = [] { return with_size(100000, 1); },
         .reason = "image too large: 100000 x 1"},
        {.name = "Ihdr20000x20000", .content = [] { return with_size(20000, 20000); },
         .reason = "image too large: 20000 x 20000"},
        // The pixel count overflows 32 bits
        {.name = "Ihdr100000x100000", .content = [] { return with_size(100000, 100000); },
         .reason = "image too large: 100000 x 100000"},
        {.name = "IhdrOnePixelTooWide", .content = [] { return with_size(PNG_MAX_DIMENSION + 1, 1); },
         .reason = "image too large: 16385 x 1"},
        {.name = "IhdrOnePixelTooTall", .content = [] { return with_size(1, PNG_MAX_DIMENSION + 1); },
         .reason = "image too large: 1 x 16385"},
        {.name = "IhdrFourBillionWide", .content = [] { return with_size(0xFFFFFFFF, 1); }},
        {.name = "IhdrZeroWidth", .content = [] { return with_size(0, 7); }},
        // Within the size limit, but a few hundred bytes of image data cannot fill a gigabyte of
        // pixels: refused before that memory is taken (libpng alone would find out only after)
        {.name = "IhdrLargestSizeWithTinyImageData",
         .content = [] { return with_size(PNG_MAX_DIMENSION, PNG_MAX_DIMENSION); },
         .reason = "too little image data"},
        // The compressed rows are those of a 9x7 image; an eighth row is missing
        {.name = "IdatTooShortForImage", .content = [] { return with_size(9, 8); }},
        {.name = "IhdrBitDepthInvalidForRgba",
         .content =
             [] {
                 Bytes png = noise_png();
                 const std::size_t ihdr = chunk_at(png, "IHDR");
                 png[ihdr + 8 + 8] = 4;
                 fix_crc(png, ihdr);
                 return png;
             }},

        // Not a PNG at all, or only at first sight
        {.name = "SignatureOneByteWrong",
         .content =
             [] {
                 Bytes png = noise_png();
                 png[0] = 0x88;
                 return png;
             },
         .reason = "not a PNG file"},
        {.name = "SignatureThenGarbage",
         .content =
             [] {
                 Bytes png = cut(PNG_SIGNATURE_BYTES);
                 for (int i = 0; i < 300; ++i) {
                     png.push_back((std::uint8_t)(i * 151 + 7));
                 }
                 return png;
             }},
        {.name = "TextFile", .content = [] { return text("bullet sheet goes here\n"); }, .reason = "not a PNG file"},
        {.name = "OtherImageFormat",
         .content = [] { return text(std::string("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13)); },
         .reason = "not a PNG file"},

        // Metadata too large to skip cheaply, wherever it stands
        {.name = "HugeCompressedTextChunk", .content = [] { return huge_chunk("zTXt", false); },
         .reason = "chunk too large: zTXt, 8388609 bytes"},
        {.name = "HugeColourProfile", .content = [] { return huge_chunk("iCCP", false); },
         .reason = "chunk too large: iCCP, 8388609 bytes"},
        {.name = "HugeTextChunkAfterImageData", .content = [] { return huge_chunk("tEXt", true); },
         .reason = "chunk too large: tEXt, 8388609 bytes"},
    };
    return table;
}

} // namespace fixture
