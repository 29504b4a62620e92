/*
 * Parses the GMO chunk tree recursively and provides lookups over it. parse_at reads either the
 * 8-byte header of a short attribute chunk or the 16-byte header of a full chunk. It checks that
 * the chunk's regions are in order and inside the limit, then parses children back to back until
 * they reach the parent's end. The lookup helpers, reference decoding and half-float conversion
 * serve the record readers once the tree is built.
 */
#include "filetypes/gmo/chunk.hpp"

#include "filetypes/gmo/reading.hpp"
#include "filetypes/gmo/gmo_model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace kest::filetypes::gmo {

namespace {

// Depth is 0 at the root, so a chunk nested max_chunk_depth levels down throws.
GmoChunk parse_at(ByteSpan bytes, std::uint64_t offset, std::uint64_t limit, int depth) {
    if (depth >= max_chunk_depth) throw DecodeError("GMO chunks are nested too deeply");
    BinaryCursor in = gmo_cursor_at(bytes, offset, "chunk header");
    in.require(8, "chunk header");

    GmoChunk chunk;
    chunk.type = in.u16("chunk type");
    chunk.offset = static_cast<std::uint32_t>(offset);
    if (chunk.is_short()) {
        // Bytes 2–3 of a short header are skipped; the size at byte 4 includes the 8-byte header.
        in.seek(offset + 4, "attribute size");
        const std::uint32_t size = in.u32("attribute size");
        if (size < 8 || offset + size > limit) throw DecodeError("Invalid GMO attribute size");
        chunk.size = size;
        chunk.data_offset = static_cast<std::uint32_t>(offset + 8);
        chunk.data_length = size - 8;
        return chunk;
    }

    in.require(16 - 2, "chunk header");  // the rest of the full header, after the type
    const std::uint16_t name_end = in.u16("chunk name end");
    const std::uint32_t size = in.u32("chunk size");
    const std::uint32_t data_end = in.u32("chunk data end");
    const std::uint32_t data_start = in.u32("chunk data start");
    // The regions must satisfy 16 ≤ name_end ≤ data_start ≤ data_end ≤ size. Example: size 64,
    // name_end 24, data_start 32 and data_end 40 give an 8-byte name, 8 bytes of arguments, 8
    // bytes of data and 24 bytes of children.
    if (size < 16 || offset + size > limit || name_end < 16 || data_start < name_end || data_end < data_start ||
        size < data_end) {
        throw DecodeError("Invalid GMO chunk bounds");
    }
    chunk.size = size;
    chunk.name = in.text(name_end - 16u, "chunk name");
    chunk.args_offset = static_cast<std::uint32_t>(offset + name_end);
    chunk.args_length = data_start - name_end;
    chunk.data_offset = static_cast<std::uint32_t>(offset + data_start);
    chunk.data_length = data_end - data_start;

    const std::uint64_t end = offset + size;
    // Children are parsed with the parent's end as their limit, and each is at least 8 bytes, so
    // the walk always advances and stays inside the parent.
    std::uint64_t child_offset = offset + data_end;
    while (child_offset < end) {
        chunk.children.push_back(parse_at(bytes, child_offset, end, depth + 1));
        child_offset += chunk.children.back().size;
    }
    if (child_offset != end) throw DecodeError("GMO child chunks do not fill their parent");
    return chunk;
}

}  // namespace

GmoChunk parse_chunk(ByteSpan bytes, std::uint64_t offset, std::uint64_t limit) {
    // Chunk records keep 32-bit offsets; no chunk may end beyond what they can address.
    const std::uint64_t addressable = std::numeric_limits<std::uint32_t>::max();
    return parse_at(bytes, offset, std::min(limit, addressable), 0);
}

std::vector<const GmoChunk*> find_child_chunks(const GmoChunk& chunk, std::uint16_t type) {
    std::vector<const GmoChunk*> found;
    for (const GmoChunk& child : chunk.children) {
        if (child.type == type) found.push_back(&child);
    }
    return found;
}

const GmoChunk* first_child_chunk(const GmoChunk& chunk, std::uint16_t type) {
    for (const GmoChunk& child : chunk.children) {
        if (child.type == type) return &child;
    }
    return nullptr;
}

// Example: 0x41005 read as a bone reference gives 5, while 0x51005 lies outside the bone range and
// gives -1.
std::int32_t reference_position(std::uint32_t reference, Reference kind) {
    const auto first = static_cast<std::uint32_t>(kind);
    if (reference < first || reference > first + 0xFFF) return -1;
    return static_cast<std::int32_t>(reference & 0xFFF);
}

// Normal values only have their exponent rebased from 15 to 127. Example: 0x3C00 has exponent 15,
// which becomes 127 with mantissa 0, giving 1.0.
float half_to_float(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1F;
    const std::uint32_t mantissa = half & 0x3FF;
    if (exponent == 0) {
        // Zero or subnormal: mantissa x 2^-24, exact in single precision.
        const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    // Exponent 31 maps to the all-ones single exponent with the mantissa kept, so infinities stay
    // infinite and NaNs stay NaN.
    if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000u | mantissa << 13);
    return std::bit_cast<float>(sign | (exponent + 127 - 15) << 23 | mantissa << 13);
}

}  // namespace kest::filetypes::gmo
