#pragma once
// The reading primitives the GMO chunk readers share. Reads are bounded by the end of the
// file: the chunk readers test a payload's length against what they need before they read, so
// running off the end of the file is the only fault left to the cursor. Its wording is
// "Unexpected end of GMO while reading <label>".

#include "core/binary_cursor.hpp"
#include "core/byte_span.hpp"
#include "core/math.hpp"
#include "filetypes/gmo/chunk.hpp"

#include <cstdint>
#include <string_view>

namespace kest::filetypes::gmo {

const CursorErrors& gmo_cursor_errors();

// A cursor over the whole file, placed at `offset`; an offset past the end fails like a read.
BinaryCursor gmo_cursor_at(ByteSpan bytes, std::uint64_t offset, std::string_view label);

// Four floats from a short chunk's payload ("GMO Vec4 attribute is too small" below 16 bytes).
math::Vec4 read_vec4_attribute(ByteSpan bytes, const GmoChunk& chunk);

}  // namespace kest::filetypes::gmo
