#pragma once
// Vertex arrays in the handheld's packed vertex formats. The format word picks a type for each
// component (weights, texture coordinates, colour, normal, position, in that order in memory,
// each aligned to its own element size); small integers are normalised to floats and, for
// positions and texture coordinates, scaled and offset by the model's dequantisation values.

#include "core/byte_span.hpp"
#include "core/math.hpp"
#include "filetypes/gmo/chunk.hpp"
#include "filetypes/gmo/gmo_model.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kest::filetypes::gmo {

// Component types of the format word.
namespace component_type {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t int8 = 1;
inline constexpr std::uint32_t int16 = 2;
inline constexpr std::uint32_t float32 = 3;
}  // namespace component_type

// Colour formats of the format word; 0 to 3 mean no colour.
namespace color_format {
inline constexpr std::uint32_t rgb565 = 4;
inline constexpr std::uint32_t rgba5551 = 5;
inline constexpr std::uint32_t rgba4444 = 6;
inline constexpr std::uint32_t rgba8888 = 7;
}  // namespace color_format

// Where each component of a vertex starts, from the vertex start, and the stride.
struct GmoVertexLayout {
    std::uint32_t uv_type = 0;
    std::uint32_t color_format = 0;  // 0 when the vertex has no colour
    std::uint32_t normal_type = 0;
    std::uint32_t position_type = 0;
    std::uint32_t weight_type = 0;
    std::uint32_t weight_count = 0;
    std::uint32_t weights_offset = 0;
    std::uint32_t uv_offset = 0;
    std::uint32_t color_offset = 0;
    std::uint32_t normal_offset = 0;
    std::uint32_t position_offset = 0;
    std::uint32_t stride = 0;
};

GmoVertexLayout vertex_layout(std::uint32_t format);

// The model chunk's dequantisation records (short children 0x8015), in file order; payloads
// that are not a whole number of words, or hold no mask, are skipped.
std::vector<GmoDequantization> read_dequantization(ByteSpan bytes, const GmoChunk& model);

// A vertex array chunk (type 7).
GmoVertexArray read_vertex_array(ByteSpan bytes, const GmoChunk& chunk,
                                 const std::vector<GmoDequantization>& dequantization);

// One stored number as a float: 8-bit, 16-bit or float by `type` (any other type gives 0).
// Integers are signed or unsigned as the component asks; they are not normalised here.
float read_vertex_component(ByteSpan bytes, std::uint64_t offset, std::uint32_t type, bool is_signed,
                            std::string_view label);

// One stored colour as RGBA in 0..1; a format without colour gives (0, 0, 0, 1).
math::Vec4 read_vertex_color(ByteSpan bytes, std::uint64_t offset, std::uint32_t format);

}  // namespace kest::filetypes::gmo
