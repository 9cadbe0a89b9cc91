// bullet_art: the light of the spiral's bullet, the red glowing orb, and how light is stored as
// RGBA - shared by make_bullet_sheet, which draws it into the sprite sheet at (0, 32), and
// make_icons, which draws the program's icons from the same art at other sizes.
//
// A shape is a function of the offset from its centre (px at the sheet's scale) that returns the
// light it shows when alpha-blended over black.
//
// DEPENDENCIES: the C++ standard library.
#ifndef TOOLS_BULLET_ART_H
#define TOOLS_BULLET_ART_H

#include <cmath>
#include <cstdint>
#include <cstring>

constexpr int CHANNELS = 4; // bytes per pixel: R, G, B, A

// Alpha is the brightest channel of the light raised to this power; the colour carries the
// rest. 0 would make every lit pixel opaque, a hard edge when blended; 1 would leave the
// colour flat, so the opaque copy would show discs of solid colour. 0.4 keeps the alpha edge
// soft and the two views close.
constexpr float ALPHA_FROM_LIGHT_EXPONENT = 0.4f; // unitless, applied to light in 0..1
// Every halo falls as (1 - (d / radius)^2)^this: a broad shoulder near the body, zero light and
// zero slope at the radius so its rim never shows as a line.
constexpr float GLOW_EXPONENT = 2.5f; // unitless

// Light per channel, 0..1, as seen blended over black; values above 1 are clipped.
struct Rgb {
    float r;
    float g;
    float b;
};

// The spiral's bullet: its colour (the sheet's first column), and its shape, the medium glowing
// orb of the sheet's row 1 (px from its centre)
constexpr Rgb BULLET_RED = {1.00f, 0.16f, 0.10f};
constexpr float ORB_CORE_INNER = 1.5f;   // px
constexpr float ORB_CORE_OUTER = 4.5f;   // px
constexpr float ORB_BODY_INNER = 4.0f;   // px
constexpr float ORB_BODY_OUTER = 7.5f;   // px
constexpr float ORB_GLOW_RADIUS = 13.5f; // px, glow reaches zero 2.5 px inside the cell edge
constexpr float ORB_GLOW_PEAK = 1.00f;   // light

// 1 at or inside `inner`, 0 at or beyond `outer`, smoothstep in between.
inline float Falloff(float distance, float inner, float outer) {
    if (distance <= inner)
        return 1.0f;
    if (distance >= outer)
        return 0.0f;
    float t = (outer - distance) / (outer - inner);
    return t * t * (3.0f - 2.0f * t);
}

// Soft halo: `peak` at the centre, 0 from `radius` outwards.
inline float Glow(float distance, float radius, float peak) {
    if (distance >= radius)
        return 0.0f;
    float x = distance / radius;
    return peak * std::pow(1.0f - x * x, GLOW_EXPONENT);
}

// Light of the common bullet build-up: coloured body and halo, turned white where `core` is 1.
inline Rgb HotLight(Rgb colour, float body, float glow, float core) {
    // Screen-combine body and halo: taking the larger would leave a crease where they cross.
    float tint = 1.0f - (1.0f - body) * (1.0f - glow);
    Rgb light = {colour.r * tint, colour.g * tint, colour.b * tint};
    light.r += (1.0f - light.r) * core;
    light.g += (1.0f - light.g) * core;
    light.b += (1.0f - light.b) * core;
    return light;
}
inline Rgb GlowOrb(float dx, float dy, Rgb colour) {
    float d = std::sqrt(dx * dx + dy * dy);
    return HotLight(colour, Falloff(d, ORB_BODY_INNER, ORB_BODY_OUTER),
                    Glow(d, ORB_GLOW_RADIUS, ORB_GLOW_PEAK),
                    Falloff(d, ORB_CORE_INNER, ORB_CORE_OUTER));
}
inline std::uint8_t ToByte(float value) {
    float clipped = std::fmin(std::fmax(value, 0.0f), 1.0f);
    return static_cast<std::uint8_t>((int)(clipped * 255.0f + 0.5f));
}
// Colour is divided by the alpha as stored (rounded), so colour * alpha reproduces the light.
// Anything that rounds to nothing is stored as (0, 0, 0, 0): a transparent pixel with colour
// would show in the opaque copy, and an alpha with no colour would darken what it is blended on.
inline void StorePixel(Rgb light, std::uint8_t *out) {
    std::memset(out, 0, CHANNELS);
    float brightest = std::fmax(std::fmax(light.r, light.g), light.b);
    if (brightest <= 0.0f)
        return;
    std::uint8_t alpha = ToByte(std::pow(brightest, ALPHA_FROM_LIGHT_EXPONENT));
    if (alpha == 0)
        return;
    float coverage = (float)alpha / 255.0f;
    std::uint8_t r = ToByte(light.r / coverage);
    std::uint8_t g = ToByte(light.g / coverage);
    std::uint8_t b = ToByte(light.b / coverage);
    if (r == 0 && g == 0 && b == 0)
        return;
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = alpha;
}

#endif // TOOLS_BULLET_ART_H
