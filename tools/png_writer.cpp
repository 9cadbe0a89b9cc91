// png_writer: see png_writer.h.
#include "png_writer.h"

#include <png.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace {

struct PngError {
    char message[256]; // libpng's reason, NUL-terminated
};

void on_png_error(png_structp png, png_const_charp message) {
    auto *error = static_cast<PngError *>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    png_longjmp(png, 1);
}

// A warning means the file would differ from what the caller asked for, so it fails too.
void on_png_warning(png_structp png, png_const_charp message) {
    on_png_error(png, message);
}

// libpng reports errors by longjmp, so this frame holds only trivially destructible locals,
// none of them changed after setjmp. Returns false with error->message set.
bool encode(std::FILE *file, const PngImage &image, const PngEncoding &encoding, PngError *error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
    if (png == nullptr) {
        std::snprintf(error->message, sizeof error->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(error->message, sizeof error->message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, encoding.compression_level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE,
                   encoding.filter == PngFilter::Paeth ? PNG_FILTER_PAETH : PNG_FILTER_NONE);
    const bool xrgb = image.layout == PngLayout::Xrgb;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8,
                 xrgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // The words go in as they lie in memory: libpng drops the unused top byte and, on a
    // little-endian machine, swaps B, G, R back into R, G, B. No row is copied.
    if (xrgb && std::endian::native == std::endian::little) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else if (xrgb) {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    const auto *row = static_cast<const unsigned char *>(image.pixels);
    for (int y = 0; y < image.height; ++y, row += image.stride) {
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::string write_png(std::FILE *file, const PngImage &image, const PngEncoding &encoding) {
    PngError error = {};
    const bool encoded = encode(file, image, encoding, &error);
    // Buffered writes can fail as late as fclose (a full disk), so both results count.
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    const int stream_errno = errno;
    const bool closed = std::fclose(file) == 0;
    const int close_errno = errno;
    if (!flushed) {
        // libpng's own reason for a failed write is only "Write Error".
        return std::strerror(stream_errno);
    }
    if (!encoded) {
        return error.message;
    }
    if (!closed) {
        return std::strerror(close_errno);
    }
    return "";
}
