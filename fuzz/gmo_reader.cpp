// Feeds arbitrary bytes to the GMO model reader: a model or its DecodeError, never a crash, a
// read past the bytes or an allocation the bytes cannot justify. A returned model keeps what
// the reader promises its consumers:
//  - every vertex array holds its stored vertex count of vertices (at least one), and all its
//    morph targets fit in the file;
//  - every draw names a vertex array of its own part; its primitive is its flags' low byte;
//  - a sequential draw is a run of consecutive indices no longer than its array: the run is cut
//    at the array's length, but its start is kept as stored and may lie past the last vertex
//    (the converter leaves such triangles out), so its indices are not checked against the array;
//  - an indexed draw's indices come from an array that has an index width, and fit that width;
//  - references to bones, parts and curves are a position in 0 to 4095, or -1;
//  - a bone's part is the first of its distinct part references; every curve holds its
//    dimensions' values for each key.
//  - all draws together hold no more indices than the file's size allows
//    (max_gmo_draw_indices), so no file makes the reader allocate past a small multiple of it.
#include "filetypes/gmo/gmo_reader.hpp"
#include "filetypes/gmo/part.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

namespace gmo = kest::filetypes::gmo;

void require(bool condition) {
    if (!condition) std::abort();
}

bool is_position(std::int32_t reference) { return reference >= -1 && reference <= 0xFFF; }

void check_draw(const gmo::GmoDraw& draw, const gmo::GmoPart& part) {
    require(draw.array >= 0 && static_cast<std::size_t>(draw.array) < part.vertex_arrays.size());
    require(draw.primitive == (draw.flags & 0xFF));
    const gmo::GmoVertexArray& array = part.vertex_arrays[static_cast<std::size_t>(draw.array)];
    if (draw.flags & 0x100) {
        require(draw.indices.size() <= array.vertex_count);
        for (std::size_t k = 1; k < draw.indices.size(); ++k) {
            require(draw.indices[k] == static_cast<std::uint32_t>(draw.indices[0] + k));
        }
        return;
    }
    require(array.index_format >= 1 && array.index_format <= 3);
    const std::uint64_t limit = std::uint64_t{1} << (8 << (array.index_format - 1));
    for (const std::uint32_t index : draw.indices) require(index < limit);
}

void check(const gmo::GmoModel& model, std::size_t size) {
    std::uint64_t indices = 0;
    for (const gmo::GmoPart& part : model.parts) {
        for (const gmo::GmoVertexArray& array : part.vertex_arrays) {
            require(array.vertex_count >= 1 && array.vertices.size() == array.vertex_count);
            require(array.morph_count >= 1 && array.stride >= 3);
            require(std::uint64_t{array.vertex_count} * array.morph_count <= size / array.stride);
            for (const gmo::GmoVertex& vertex : array.vertices) require(vertex.weight_count <= vertex.weights.size());
        }
        for (const gmo::GmoMesh& mesh : part.meshes) {
            require(is_position(mesh.material));
            for (const gmo::GmoDraw& draw : mesh.draws) {
                check_draw(draw, part);
                indices += draw.indices.size();
            }
        }
    }
    require(indices <= gmo::max_gmo_draw_indices(size));
    for (const gmo::GmoBone& bone : model.bones) {
        require(is_position(bone.parent));
        require(bone.part == (bone.part_references.empty() ? -1 : bone.part_references.front()));
        for (auto it = bone.part_references.begin(); it != bone.part_references.end(); ++it) {
            require(*it >= 0 && is_position(*it) && std::find(bone.part_references.begin(), it, *it) == it);
        }
        for (const std::int32_t entry : bone.bone_table) require(is_position(entry));
    }
    for (const gmo::GmoMaterial& material : model.materials) require(is_position(material.texture));
    for (const gmo::GmoMotion& motion : model.motions) {
        for (const gmo::GmoCurve& curve : motion.curves) {
            require(curve.dimensions >= 1 && curve.dimensions <= 64);
            require(curve.values.size() == curve.times.size() * curve.dimensions);
        }
        for (const gmo::GmoMotionChannel& channel : motion.channels) {
            require(is_position(channel.bone) && is_position(channel.curve));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        check(gmo::parse_gmo(kest::ByteSpan(data, size)), size);
    } catch (const gmo::DecodeError&) {
    }
    return 0;
}
