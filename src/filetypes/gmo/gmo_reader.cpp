/*
 * Checks the 12-byte signature, parses the chunk tree that follows the 16-byte header, and builds
 * a GmoModel from the first model chunk under the root. Dequantisation records are read before
 * parts because vertex arrays need them when they decode. One DrawIndexBudget, sized from the
 * whole file, is shared by the draws of every part, so the limit applies to the model as a whole.
 * Each kind of record comes from the model chunk's direct children of one type, in file order.
 */
#include "filetypes/gmo/gmo_reader.hpp"

#include "filetypes/gmo/bone.hpp"
#include "filetypes/gmo/material.hpp"
#include "filetypes/gmo/motion.hpp"
#include "filetypes/gmo/part.hpp"
#include "filetypes/gmo/vertex_array.hpp"

#include <algorithm>
#include <array>

namespace kest::filetypes::gmo {

namespace {

// Only these first 12 of the 16 header bytes are checked.
constexpr std::array<std::uint8_t, 12> magic = {'O', 'M', 'G', '.', '0', '0', '.', '1', 'P', 'S', 'P', 0};
constexpr std::uint64_t file_header_size = 16;

// Any throw from `read` propagates out of the loop, so a list is either complete or not returned
// at all.
template <typename Record, typename Read>
std::vector<Record> read_children(const GmoChunk& chunk, std::uint16_t type, Read read) {
    std::vector<Record> records;
    for (const GmoChunk* child : find_child_chunks(chunk, type)) records.push_back(read(*child));
    return records;
}

}  // namespace

GmoModel parse_gmo(ByteSpan bytes) {
    // The size test runs first, so std::equal never reads past a buffer shorter than the 16-byte
    // header.
    if (bytes.size < file_header_size || !std::equal(magic.begin(), magic.end(), bytes.data)) {
        throw DecodeError("Not a GMO file");
    }
    // The root chunk spans from the end of the header to the end of the file.
    const GmoChunk root = parse_chunk(bytes, file_header_size, bytes.size);
    if (root.type != chunk_type::root) throw DecodeError("GMO root chunk is not type 2");
    const GmoChunk* model = first_child_chunk(root, chunk_type::model);
    if (model == nullptr) throw DecodeError("GMO has no model chunk");
    return build_model(bytes, *model);
}

GmoModel build_model(ByteSpan bytes, const GmoChunk& chunk) {
    GmoModel model;
    model.name = chunk.name;
    const std::vector<GmoDequantization> dequantization = read_dequantization(bytes, chunk);
    model.bones =
        read_children<GmoBone>(chunk, chunk_type::bone, [&](const GmoChunk& c) { return read_bone(bytes, c); });
    // For example, a 1000-byte file lets all draws of all parts together name at most 4000
    // indices.
    DrawIndexBudget draw_indices(max_gmo_draw_indices(bytes.size));
    model.parts = read_children<GmoPart>(
        chunk, chunk_type::part, [&](const GmoChunk& c) { return read_part(bytes, c, dequantization, draw_indices); });
    model.materials = read_children<GmoMaterial>(chunk, chunk_type::material,
                                                 [&](const GmoChunk& c) { return read_material(bytes, c); });
    model.textures = read_children<GmoTexture>(chunk, chunk_type::texture,
                                               [&](const GmoChunk& c) { return read_texture(bytes, c); });
    model.motions =
        read_children<GmoMotion>(chunk, chunk_type::motion, [&](const GmoChunk& c) { return read_motion(bytes, c); });
    return model;
}

}  // namespace kest::filetypes::gmo
