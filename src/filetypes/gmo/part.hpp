#pragma once
// Parts: vertex arrays and the meshes that draw from them. A mesh has one material, a bone
// palette and draws; a draw names one vertex array of its part and holds either an index
// stream in the array's index width or a sequential range of vertices.

#include "core/byte_span.hpp"
#include "filetypes/gmo/chunk.hpp"
#include "filetypes/gmo/gmo_model.hpp"

#include <vector>

namespace kest::filetypes::gmo {

// Flags bit 8: the draw is the run start, start + 1, ... instead of an index stream.
inline constexpr std::uint32_t sequential_draw_flag = 0x100;

// A draw attribute (0x8066) against the vertex arrays of its part.
GmoDraw read_draw(ByteSpan bytes, const GmoChunk& chunk, const std::vector<GmoVertexArray>& vertex_arrays);

// A part chunk (type 5).
GmoPart read_part(ByteSpan bytes, const GmoChunk& chunk, const std::vector<GmoDequantization>& dequantization);

}  // namespace kest::filetypes::gmo
