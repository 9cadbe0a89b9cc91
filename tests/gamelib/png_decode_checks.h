// What the decoder tests share: the status names for messages, a decode from memory, and the
// sentinel a failed decode must leave untouched.
#ifndef SPIRAL_TESTS_GAMELIB_PNG_DECODE_CHECKS_H
#define SPIRAL_TESTS_GAMELIB_PNG_DECODE_CHECKS_H

#include "decode/png_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace png_checks {

using gamelib::detail::DecodedImage;
using gamelib::detail::PngStatus;
using Bytes = std::vector<std::uint8_t>;

inline const char *status_name(PngStatus status) {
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

inline PngStatus decode(const Bytes &png, DecodedImage &out, std::string *detail = nullptr) {
    return gamelib::detail::decode_png_memory(png.data(), png.size(), out, detail);
}

// What a failed decode must leave behind: exactly what was there before.
inline DecodedImage sentinel_image() {
    DecodedImage image;
    image.width = 7;
    image.height = 3;
    image.has_alpha = true;
    image.rgba = {1, 2, 3, 4};
    return image;
}

inline void expect_sentinel(const DecodedImage &image) {
    EXPECT_EQ(image.width, 7);
    EXPECT_EQ(image.height, 3);
    EXPECT_TRUE(image.has_alpha);
    EXPECT_EQ(image.rgba, (Bytes{1, 2, 3, 4}));
}

} // namespace png_checks

#endif // SPIRAL_TESTS_GAMELIB_PNG_DECODE_CHECKS_H
