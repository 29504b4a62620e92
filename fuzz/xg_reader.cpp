// Feeds arbitrary bytes to the XG scene reader: a scene or its DecodeError, never a crash, a
// read past the bytes or an allocation the bytes cannot justify. A returned scene keeps the
// shapes its consumers rely on.
#include "filetypes/xg/xg_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace xg = kest::filetypes::xg;
    try {
        const xg::XgScene scene = xg::parse_xg(kest::ByteSpan(data, size));
        for (const xg::XgDagMesh& mesh : scene.dag_meshes) {
            if (mesh.triangles.size() % 3 != 0) std::abort();
        }
        if (scene.local_matrices.size() > scene.bg_matrices.size()) std::abort();
        for (const xg::XgBgMatrix& matrix : scene.bg_matrices) {
            if (scene.find_bg_matrix(matrix.name) == nullptr || !scene.local_matrices.contains(matrix.name))
                std::abort();
        }
    } catch (const xg::DecodeError&) {
    }
    return 0;
}
