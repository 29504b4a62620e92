#pragma once
// BinaryCursor: the bounded cursor every reader of the game's binary formats is written on.
//
// The files come from discs the player brings, so every count, offset and size in them is
// untrusted. The cursor checks each access against the end of the data before it touches a
// byte, names the field it was reading in its error, and sizes reservations by what the
// bytes left could hold, so a hostile count fails with a message instead of reading or
// allocating past the data.
//
// Each format keeps its own error texts and its own exception type (derived from
// kest::DecodeError): the cursor never words an error itself but asks the format's
// CursorErrors. Most formats use FormatCursorErrors, whose wording is
//     "Unexpected end of <FORMAT> while reading <label>"
//     "<FORMAT> seek outside file while reading <label>"
// A format with other texts implements CursorErrors itself.
//
// A new reader:
//     class DecodeError : public kest::DecodeError { using kest::DecodeError::DecodeError; };
//     constexpr FormatCursorErrors<DecodeError> cursor_errors("PAK");
//     BinaryCursor in(bytes, cursor_errors);
//     const std::uint32_t count = in.u32("entry count");
//     entries = in.read_records(count, entry_size, [&] { return read_entry(in); });
//
// The cursor copies nothing: it views the caller's bytes, which must outlive it. Copies of
// a cursor are independent positions over the same bytes.

#include "core/byte_span.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kest {

// The base of every format's DecodeError, so a boundary can catch "the file is bad" apart
// from failures of the program itself.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ByteOrder { little, big };

// What the cursor was doing when the bytes ran out, for formats that word these apart.
enum class CursorAccess {
    number,  // u8 ... i64, f32
    text,    // a fixed-size text field
    bytes,   // a span of bytes, or a check that they are there
    skip,
    seek,
};

// How one format words the faults of its cursor. A format overrides the two throw_ functions,
// each of which throws the format's error; the cursor calls the public pair.
class CursorErrors {
public:
    // An access of the field `label` at `offset` (for a seek, its target) that does not fit
    // in the data.
    [[noreturn]] void out_of_bounds(CursorAccess access, std::string_view label, std::uint64_t offset) const {
        throw_out_of_bounds(access, label, offset);
        std::terminate();  // an override that returns would let the reader run past the data
    }
    // A defect the format's own checks found at `offset` (a wrong tag, a count out of range).
    [[noreturn]] void fail(std::string_view message, std::uint64_t offset) const {
        throw_failure(message, offset);
        std::terminate();
    }

protected:
    ~CursorErrors() = default;

private:
    [[noreturn]] virtual void throw_out_of_bounds(CursorAccess access, std::string_view label,
                                                  std::uint64_t offset) const = 0;
    [[noreturn]] virtual void throw_failure(std::string_view message, std::uint64_t offset) const = 0;
};

// The usual wording (see the top of this file); `fail` throws the message as it is. `format`
// must outlive the object: a string literal.
template <typename Error>
class FormatCursorErrors final : public CursorErrors {
    static_assert(std::is_base_of_v<DecodeError, Error>, "formats throw a kest::DecodeError");

public:
    explicit constexpr FormatCursorErrors(std::string_view format) : format_(format) {}

private:
    [[noreturn]] void throw_out_of_bounds(CursorAccess access, std::string_view label,
                                          std::uint64_t) const override {
        if (access == CursorAccess::seek) {
            throw Error(std::string(format_) + " seek outside file while reading " + std::string(label));
        }
        throw Error("Unexpected end of " + std::string(format_) + " while reading " + std::string(label));
    }
    [[noreturn]] void throw_failure(std::string_view message, std::uint64_t) const override {
        throw Error(std::string(message));
    }

    std::string_view format_;
};

// `value` in hexadecimal digits without a prefix: "1A4" (upper) or "1a4" (lower).
std::string hex_upper(std::uint64_t value);
std::string hex_lower(std::uint64_t value);

class BinaryCursor {
public:
    // `errors` must outlive the cursor: a format keeps one constant instance.
    BinaryCursor(ByteSpan bytes, const CursorErrors& errors, ByteOrder order = ByteOrder::little)
        : bytes_(bytes), errors_(&errors), order_(order) {}

    // The whole view, whatever the position.
    ByteSpan span() const { return bytes_; }
    std::uint64_t size() const { return bytes_.size; }
    std::uint64_t offset() const { return offset_; }
    std::uint64_t remaining() const { return bytes_.size - offset_; }
    bool has(std::uint64_t count) const { return count <= remaining(); }
    bool at_end() const { return offset_ == bytes_.size; }

    ByteOrder byte_order() const { return order_; }
    // For formats whose header chooses the byte order of the rest.
    void set_byte_order(ByteOrder order) { order_ = order; }
    const CursorErrors& errors() const { return *errors_; }

    // Throws the format's out-of-bounds error for `label` unless `count` bytes remain.
    void require(std::uint64_t count, std::string_view label, CursorAccess access = CursorAccess::bytes) const;
    // The same for `count` records of `record_size` bytes, checked without overflow.
    void require_records(std::uint64_t count, std::uint64_t record_size, std::string_view label) const;

    // Moves to an absolute offset; the end of the data is a valid position.
    void seek(std::uint64_t offset, std::string_view label);
    void skip(std::uint64_t count, std::string_view label);
    // A copy of this cursor moved to `offset`, for formats that read by absolute offsets.
    BinaryCursor at(std::uint64_t offset, std::string_view label) const;

    // Numbers in the cursor's byte order. f32 is taken bit for bit (NaNs included).
    std::uint8_t u8(std::string_view label);
    std::uint16_t u16(std::string_view label);
    std::uint32_t u32(std::string_view label);
    std::uint64_t u64(std::string_view label);
    std::int8_t i8(std::string_view label);
    std::int16_t i16(std::string_view label);
    std::int32_t i32(std::string_view label);
    std::int64_t i64(std::string_view label);
    float f32(std::string_view label);

    // A zero-padded text field of `width` bytes: the bytes before the first zero, or all.
    std::string text(std::uint64_t width, std::string_view label);
    // The next `count` bytes, viewed in place.
    ByteSpan bytes(std::uint64_t count, std::string_view label);
    // `count` records of `record_size` bytes as one view, the product checked without overflow.
    ByteSpan table(std::uint64_t count, std::uint64_t record_size, std::string_view label);
    // True when the next bytes exist and spell `tag`; consumes nothing.
    bool next_is(std::string_view tag) const;

    // How many of `count` records of at least `record_size` bytes the bytes left could hold:
    // the most a list read record by record may reserve.
    std::size_t reservable(std::uint64_t count, std::uint64_t record_size) const;

    // Calls `read_one()` `count` times and keeps the results, reserving only what the bytes
    // left allow (`record_size` is the least a record occupies). A count larger than the file
    // can hold fails at the first record that does not fit, with that record's own label.
    template <typename ReadOne>
    auto read_records(std::uint64_t count, std::uint64_t record_size, ReadOne read_one)
        -> std::vector<std::invoke_result_t<ReadOne&>> {
        std::vector<std::invoke_result_t<ReadOne&>> records;
        records.reserve(reservable(count, record_size));
        for (std::uint64_t i = 0; i < count; ++i) records.push_back(read_one());
        return records;
    }

    // Throws the format's error for a defect found at the current offset or at `offset`.
    [[noreturn]] void fail(std::string_view message) const { errors_->fail(message, offset_); }
    [[noreturn]] void fail(std::string_view message, std::uint64_t offset) const { errors_->fail(message, offset); }

private:
    // Checks, then consumes `count` bytes and returns where they start.
    const std::uint8_t* take(std::uint64_t count, std::string_view label, CursorAccess access);
    template <typename Unsigned>
    Unsigned load(std::string_view label);

    ByteSpan bytes_;
    const CursorErrors* errors_;
    std::uint64_t offset_ = 0;
    ByteOrder order_;
};

}  // namespace kest
