// GAMELIB_RENDERER's values, and the value as a log line quotes it.
#include "backend/renderer_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace gamelib::detail;

struct ChoiceCase {
    const char *value;
    RendererChoice choice;
};

// Null stands for an unset variable and counts the same as an empty one. Matching is exact: a
// different case, a trailing space or newline, or a mere prefix is Unknown.
const ChoiceCase CHOICE_CASES[] = {
    {nullptr, RendererChoice::Automatic},    {"", RendererChoice::Automatic},
    {"software", RendererChoice::Software},  {"gpu", RendererChoice::Gpu},
    {"GPU", RendererChoice::Unknown},        {"gpu ", RendererChoice::Unknown},
    {"soft", RendererChoice::Unknown},       {"opengl", RendererChoice::Unknown},
    {"software\n", RendererChoice::Unknown},
};

TEST(RendererChoice, OnlyTheTwoNamesChoose) {
    for (const ChoiceCase &c : CHOICE_CASES) {
        EXPECT_EQ(renderer_choice_of(c.value), c.choice)
            << "value " << (c.value != nullptr ? "\"" + std::string(c.value) + "\"" : "unset");
    }
}

TEST(RendererChoice, LoggedValueIsOneShortPrintableLine) {
    // Room for 11 characters and the terminator; every call below reuses it.
    char text[12] = {};
    EXPECT_STREQ(renderer_value_text("gpu", text, sizeof text), "gpu");
    EXPECT_STREQ(renderer_value_text("a\nb\x1b[2Jc", text, sizeof text), "a?b?[2Jc");
    // Sixteen letters do not fit, so eight are kept and three dots fill the rest.
    EXPECT_STREQ(renderer_value_text("abcdefghijklmnop", text, sizeof text), "abcdefgh...");
    // Replacement goes by byte: one two-byte UTF-8 character gives two question marks.
    EXPECT_STREQ(renderer_value_text("\xc3\xa9", text, sizeof text), "??");
    EXPECT_STREQ(renderer_value_text(nullptr, text, sizeof text), "");
}

} // namespace
