// Feeds arbitrary bytes to the GMO model reader and checks what the glTF writer relies on:
// every draw names a vertex array of its part, sequential runs name only vertices that exist,
// every array holds its vertex count and every curve its values for each key.
#include "filetypes/gmo/gmo_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

namespace gmo = kest::filetypes::gmo;

void check(const gmo::GmoModel& model) {
    for (const gmo::GmoPart& part : model.parts) {
        for (const gmo::GmoVertexArray& array : part.vertex_arrays) {
            if (array.vertices.size() != array.vertex_count || array.morph_count == 0) std::abort();
        }
        for (const gmo::GmoMesh& mesh : part.meshes) {
            for (const gmo::GmoDraw& draw : mesh.draws) {
                if (draw.array < 0 || static_cast<std::size_t>(draw.array) >= part.vertex_arrays.size()) std::abort();
                if (!(draw.flags & 0x100)) continue;
                const std::uint32_t count = part.vertex_arrays[static_cast<std::size_t>(draw.array)].vertex_count;
                for (const std::uint32_t index : draw.indices) {
                    if (index >= count) std::abort();
                }
            }
        }
    }
    for (const gmo::GmoBone& bone : model.bones) {
        if (bone.part != (bone.part_references.empty() ? -1 : bone.part_references.front())) std::abort();
    }
    for (const gmo::GmoMotion& motion : model.motions) {
        for (const gmo::GmoCurve& curve : motion.curves) {
            if (curve.dimensions < 1 || curve.dimensions > 64) std::abort();
            if (curve.values.size() != curve.times.size() * curve.dimensions) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        check(gmo::parse_gmo(kest::ByteSpan(data, size)));
    } catch (const gmo::DecodeError&) {
    }
    return 0;
}
