/*
 * Tests BinaryCursor, which reads fixed-width numbers, zero-padded text, in-place byte views and
 * tables from a byte buffer in either byte order. Failures go through a CursorErrors object.
 * FormatCursorErrors builds messages tagged with a format name, and RecordingErrors here spells
 * out the access kind, the label and the offset, so each fault case is checked through both. Most
 * tests share the ten-byte numbers buffer, and the fault cases start reading at offset 8 so that
 * wider reads run past its end.
 */
#include "core/binary_cursor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/error_of.hpp"

namespace kest {
namespace {

// A type of its own lets tests check that errors come out as the format's type while still being
// DecodeErrors.
class TestError : public DecodeError {
public:
    using DecodeError::DecodeError;
};

// Its messages name the format as "TST", as the fault table's expectations show.
constexpr FormatCursorErrors<TestError> test_errors("TST");

// Records what the cursor reported, to show which access and offset a format is told about.
class RecordingErrors final : public CursorErrors {
private:
    // The access kind is printed as its number: the fault table shows 0 for numbers, 1 for text, 2
    // for bytes, require and table, 3 for skip and 4 for seek and at.
    [[noreturn]] void throw_out_of_bounds(CursorAccess access, std::string_view label,
                                          std::uint64_t offset) const override {
        throw TestError("access " + std::to_string(static_cast<int>(access)) + " " + std::string(label) + " @" +
                        std::to_string(offset));
    }
    [[noreturn]] void throw_failure(std::string_view message, std::uint64_t offset) const override {
        throw TestError(std::string(message) + " @" + std::to_string(offset));
    }
};

// The last two bytes read as -2 and -1 when signed.
const std::vector<std::uint8_t> numbers = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFE, 0xFF};

TEST(BinaryCursorTest, LoadsNumbersInEitherByteOrder) {
    BinaryCursor little(numbers, test_errors);
    EXPECT_EQ(little.u8("a"), 0x01u);
    // Little order puts the first byte lowest: bytes 02 03 give 0x0302. After reads of one, two
    // and four bytes, the offset is 7.
    EXPECT_EQ(little.u16("b"), 0x0302u);
    EXPECT_EQ(little.u32("c"), 0x07060504u);
    EXPECT_EQ(little.offset(), 7u);

    BinaryCursor big(numbers, test_errors, ByteOrder::big);
    EXPECT_EQ(big.u16("a"), 0x0102u);
    EXPECT_EQ(big.u32("b"), 0x03040506u);
    big.set_byte_order(ByteOrder::little);
    // Changing the order affects only later reads. Six bytes have been read, so bytes 07 08 are
    // read little-endian as 0x0807.
    EXPECT_EQ(big.u16("c"), 0x0807u);

    EXPECT_EQ(BinaryCursor(numbers, test_errors).u64("d"), 0x0807060504030201u);
    EXPECT_EQ(BinaryCursor(numbers, test_errors, ByteOrder::big).u64("d"), 0x0102030405060708u);
}

TEST(BinaryCursorTest, SignedNumbersAndFloatsKeepTheirBits) {
    BinaryCursor in(numbers, test_errors);
    in.seek(8, "tail");
    EXPECT_EQ(in.i16("minus two"), -2);
    // The i16 consumed both tail bytes, so the cursor seeks back to read them one at a time.
    in.seek(8, "tail");
    EXPECT_EQ(in.i8("minus two"), -2);
    EXPECT_EQ(in.i8("minus one"), -1);

    const std::vector<std::uint8_t> all_ones(8, 0xFF);
    EXPECT_EQ(BinaryCursor(all_ones, test_errors).i32("x"), -1);
    EXPECT_EQ(BinaryCursor(all_ones, test_errors).i64("x"), -1);

    const std::vector<std::uint8_t> one_point_five = {0x00, 0x00, 0xC0, 0x3F};
    EXPECT_EQ(BinaryCursor(one_point_five, test_errors).f32("x"), 1.5f);
    const std::vector<std::uint8_t> nan_bits = {0x01, 0x00, 0xC0, 0x7F};
    BinaryCursor nan(nan_bits, test_errors);
    const float value = nan.f32("x");
    EXPECT_TRUE(std::isnan(value));
    // A NaN keeps its exact payload bits, so the value is taken bit for bit and not computed.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(value), 0x7FC00001u);
}

TEST(BinaryCursorTest, TextFieldsStopAtTheFirstZeroAndConsumeTheirWidth) {
    const std::vector<std::uint8_t> bytes = {'a', 'b', 0, 'c', 'x', 'y', 'z', 'w'};
    BinaryCursor in(bytes, test_errors);
    // The 'c' after the zero is dropped, but all four bytes are still consumed.
    EXPECT_EQ(in.text(4, "padded"), "ab");
    EXPECT_EQ(in.text(4, "full"), "xyzw");
    EXPECT_TRUE(in.at_end());
}

TEST(BinaryCursorTest, BytesTablesAndTagsViewTheDataInPlace) {
    BinaryCursor in(numbers, test_errors);
    // next_is only compares and does not move the cursor.
    EXPECT_TRUE(in.next_is(std::string_view("\x01\x02", 2)));
    EXPECT_FALSE(in.next_is("ab"));
    const ByteSpan two = in.bytes(2, "pair");
    // The span points into the caller's vector, with no copy.
    EXPECT_EQ(two.data, numbers.data());
    EXPECT_EQ(two.size, 2u);
    const ByteSpan table = in.table(3, 2, "three pairs");
    // Three records of two bytes start at offset 2, giving 6 bytes, which leaves 10 - 8 = 2.
    EXPECT_EQ(table.data, numbers.data() + 2);
    EXPECT_EQ(table.size, 6u);
    EXPECT_EQ(in.remaining(), 2u);
    EXPECT_TRUE(in.next_is("\xFE\xFF"));
    // A tag longer than what remains gives false rather than an error.
    EXPECT_FALSE(in.next_is(std::string_view("\xFE\xFF\x00", 3))) << "past the end";
}

TEST(BinaryCursorTest, AtGivesAnIndependentCursor) {
    const BinaryCursor in(numbers, test_errors);
    BinaryCursor moved = in.at(4, "elsewhere");
    EXPECT_EQ(moved.u8("x"), 0x05u);
    // at works on a const cursor and leaves it where it was.
    EXPECT_EQ(in.offset(), 0u);
    // An offset equal to the size is allowed and leaves nothing to read.
    EXPECT_EQ(in.at(numbers.size(), "end").remaining(), 0u);
}

// format_message is the text from test_errors; recorded is the text from RecordingErrors for the
// same access.
struct FaultCase {
    const char* name;
    std::function<void(BinaryCursor&)> access;
    const char* format_message;
    const char* recorded;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class BinaryCursorFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Ten bytes, read from offset 8.
TEST_P(BinaryCursorFaultTest, ReportsTheFieldTheAccessAndWhereItBegan) {
    const FaultCase& c = GetParam();
    BinaryCursor standard(numbers, test_errors);
    standard.skip(8, "lead");
    // Reading four bytes at offset 8 needs up to 12, beyond the ten bytes, so each case fails.
    EXPECT_EQ(test::error_of([&] { c.access(standard); }), c.format_message);
    // A failed access consumes nothing.
    EXPECT_EQ(standard.offset(), 8u) << "a failed access consumes nothing";

    const RecordingErrors recording;
    BinaryCursor custom(numbers, recording);
    custom.skip(8, "lead");
    // Most accesses report where they began, 8. The seek and at cases instead report the target
    // they were asked for, 11 and the 64-bit maximum.
    EXPECT_EQ(test::error_of([&] { c.access(custom); }), c.recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryCursorFaultTest,
    ::testing::Values(
        FaultCase{"u32", [](BinaryCursor& in) { in.u32("width"); }, "Unexpected end of TST while reading width",
                  "access 0 width @8"},
        FaultCase{"f32", [](BinaryCursor& in) { in.f32("speed"); }, "Unexpected end of TST while reading speed",
                  "access 0 speed @8"},
        FaultCase{"u64", [](BinaryCursor& in) { in.u64("size"); }, "Unexpected end of TST while reading size",
                  "access 0 size @8"},
        FaultCase{"text", [](BinaryCursor& in) { in.text(16, "name"); }, "Unexpected end of TST while reading name",
                  "access 1 name @8"},
        FaultCase{"bytes", [](BinaryCursor& in) { in.bytes(3, "blob"); }, "Unexpected end of TST while reading blob",
                  "access 2 blob @8"},
        FaultCase{"require", [](const BinaryCursor& in) { in.require(3, "blob"); },
                  "Unexpected end of TST while reading blob", "access 2 blob @8"},
        FaultCase{"skip", [](BinaryCursor& in) { in.skip(3, "gap"); }, "Unexpected end of TST while reading gap",
                  "access 3 gap @8"},
        FaultCase{"seek", [](BinaryCursor& in) { in.seek(11, "next"); }, "TST seek outside file while reading next",
                  "access 4 next @11"},
        FaultCase{"at", [](const BinaryCursor& in) { in.at(~std::uint64_t{0}, "far"); },
                  "TST seek outside file while reading far", "access 4 far @18446744073709551615"},
        // 2^61 records of 8 bytes overflow 64 bits to zero; the check must not be fooled
        FaultCase{"table overflow", [](BinaryCursor& in) { in.table(std::uint64_t{1} << 61, 8, "entries"); },
                  "Unexpected end of TST while reading entries", "access 2 entries @8"},
        FaultCase{"huge skip", [](BinaryCursor& in) { in.skip(~std::uint64_t{0}, "gap"); },
                  "Unexpected end of TST while reading gap", "access 3 gap @8"},
        FaultCase{"fail", [](const BinaryCursor& in) { in.fail("Bad count"); }, "Bad count", "Bad count @8"},
        FaultCase{"fail at", [](const BinaryCursor& in) { in.fail("Bad tag", 4); }, "Bad tag", "Bad tag @4"}),
    [](const auto& info) {
        // Parameter names may not contain spaces, so "table overflow" becomes "table_overflow".
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

TEST(BinaryCursorTest, ErrorsAreTheFormatsOwnType) {
    BinaryCursor in(numbers, test_errors);
    // Seeking to exactly the end is allowed; only the read after it fails.
    in.seek(numbers.size(), "end");
    EXPECT_THROW(in.u8("x"), TestError);
    EXPECT_THROW(in.fail("x"), DecodeError);
}

TEST(BinaryCursorTest, RecordListsReserveOnlyWhatTheBytesLeftCouldHold) {
    const std::vector<std::uint8_t> bytes(40, 0);
    BinaryCursor in(bytes, test_errors);
    in.skip(8, "lead");
    // Thirty-two bytes remain after the lead, so at most 32 / 8 = 4 records could be there. The
    // smaller of that and the count is returned, so 3 stays 3, a one-byte record gives 32, and a
    // record size of zero gives zero.
    EXPECT_EQ(in.reservable(1000000, 8), 4u);
    EXPECT_EQ(in.reservable(3, 8), 3u);
    EXPECT_EQ(in.reservable(std::numeric_limits<std::uint64_t>::max(), 1), 32u);
    EXPECT_EQ(in.reservable(5, 0), 0u);

    const auto four = in.read_records(4, 8, [&] { return in.u64("record"); });
    EXPECT_EQ(four.size(), 4u);
    // Four 8-byte records consume the remaining 32 bytes exactly.
    EXPECT_TRUE(in.at_end());

    // A count beyond the data fails at the first record that does not fit, with its label.
    BinaryCursor hostile(bytes, test_errors);
    // Forty bytes hold five 8-byte records, so the sixth u64 throws, well before the count of 2^32
    // - 1 is reached.
    EXPECT_EQ(test::error_of([&] {
                  hostile.read_records(std::numeric_limits<std::uint32_t>::max(), 8, [&] { return hostile.u64("record"); });
              }),
              "Unexpected end of TST while reading record");
}

TEST(BinaryCursorTest, HexTexts) {
    // There are no leading zeros, zero is still written as one digit, and the 64-bit maximum gives
    // sixteen digits.
    EXPECT_EQ(hex_upper(0x1a4), "1A4");
    EXPECT_EQ(hex_lower(0x1A4), "1a4");
    EXPECT_EQ(hex_upper(0), "0");
    EXPECT_EQ(hex_upper(~std::uint64_t{0}), "FFFFFFFFFFFFFFFF");
}

}  // namespace
}  // namespace kest
