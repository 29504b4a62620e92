#pragma once
// The bounded cursor that every SSQ block reader shares, the format's error type and the
// block headers common to several blocks.
//
// An SSQ file has no size or offset table: blocks follow one another and each reader consumes
// exactly its block. Every field, stored or skipped, is checked against the end of the data
// before it is consumed; a short file fails with "Unexpected end of SSQ while reading " and
// the field's label.

#include "core/binary_cursor.hpp"
#include "core/math.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kest::filetypes::ssq {

// Files whose stage version is exactly this differ in several layouts; every other version
// threshold of the format is a lower bound.
inline constexpr std::uint32_t stage_version_1000 = 0x1000;

class DecodeError : public kest::DecodeError {
public:
    using kest::DecodeError::DecodeError;
};

// Numbers are little-endian; a flag is a u32 that counts as true when non-zero.
class Reader : public BinaryCursor {
public:
    explicit Reader(ByteSpan bytes);

    bool flag(std::string_view label);
    // Three f32 read together under one label, checked word by word.
    math::Vec3 vec3(std::string_view label);
    // A 16-byte name field: the bytes before the first zero byte, all 16 when there is none.
    std::string name(std::string_view label);
    // The next `count` bytes, copied.
    std::vector<std::uint8_t> copy(std::uint64_t count, std::string_view label);
};

// Checks that the next four bytes are `tag` ("GMPX", "GMSP", ...) and consumes them; `name`
// is the block's name in the error messages.
void expect_tag(Reader& reader, std::string_view tag, std::string_view name);

// The 36-byte "GMPX" header of the model and camera setups; returns the block version.
std::uint32_t read_gmpx_header(Reader& reader, std::string_view name);

}  // namespace kest::filetypes::ssq
