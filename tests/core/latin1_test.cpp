#include "core/latin1.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Latin1Case {
    std::string bytes;
    std::string text;
};

TEST(Latin1, BytesTravelAsCodePointsOfTheirValue) {
    for (const auto& c : {Latin1Case{"ST03_A.XG", "ST03_A.XG"}, Latin1Case{"\xE9", "\xC3\xA9"},
                          Latin1Case{"\x80\xFF", "\xC2\x80\xC3\xBF"},
                          // Valid UTF-8 on the disc is still bytes: each one travels on its own.
                          Latin1Case{"\xC3\x84", "\xC3\x83\xC2\x84"}, Latin1Case{"", ""},
                          Latin1Case{std::string("a\0b", 3), std::string("a\0b", 3)}}) {
        EXPECT_EQ(kest::latin1_to_utf8(c.bytes), c.text);
        EXPECT_EQ(kest::utf8_to_latin1(c.text), c.bytes);
    }
}

TEST(Latin1, TextThatDidNotComeFromBytesStaysAsItIs) {
    for (const std::string text : {"\xE2\x82\xAC",  // U+20AC: above U+00FF
                                   "\xC4\x80",      // U+0100
                                   "\xC3",          // cut short
                                   "\xC3\x41",      // no continuation byte
                                   "\xC1\xBF",      // overlong
                                   "\xE9"}) {       // not UTF-8 at all
        EXPECT_EQ(kest::utf8_to_latin1(text), text);
    }
}

}  // namespace
