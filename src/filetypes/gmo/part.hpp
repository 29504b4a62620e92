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

// The most indices the draws of one model may name together: four for each byte of its GMO
// file (saturating).
std::uint64_t max_gmo_draw_indices(std::uint64_t file_size);

// The indices the draws of one model may still name. Each draw takes its count from here
// before it makes its indices.
class DrawIndexBudget {
public:
    explicit DrawIndexBudget(std::uint64_t limit) : remaining_(limit) {}
    // Throws "GMO draws name more indices than the file's size allows" when fewer remain.
    void take(std::uint64_t count);

private:
    std::uint64_t remaining_;
};

// A draw attribute (0x8066) against the vertex arrays of its part.
GmoDraw read_draw(ByteSpan bytes, const GmoChunk& chunk, const std::vector<GmoVertexArray>& vertex_arrays,
                  DrawIndexBudget& budget);

// A part chunk (type 5), its draws taking from the model's budget.
GmoPart read_part(ByteSpan bytes, const GmoChunk& chunk, const std::vector<GmoDequantization>& dequantization,
                  DrawIndexBudget& budget);

}  // namespace kest::filetypes::gmo
