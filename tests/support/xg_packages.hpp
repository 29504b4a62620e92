#pragma once
// XGM packages around the shared XG models, for the model converter's tests and benchmark.

#include "support/imx_builder.hpp"
#include "support/xg_models.hpp"
#include "support/xgm_builder.hpp"

namespace kest::test {

// A 2 x 1 RGBA8888 IMX: one opaque red texel, one half-transparent green one.
inline std::vector<std::uint8_t> two_texel_imx() {
    return build_imx({.width = 2, .height = 1, .data = {255, 0, 0, 255, 0, 255, 0, 128}});
}

inline XgmTextureSpec xgm_texture(std::string filename) {
    XgmTextureSpec spec;
    spec.filename = std::move(filename);
    spec.imx = two_texel_imx();
    return spec;
}

inline XgmModelSpec xgm_model(std::string filename, std::vector<std::uint8_t> xg,
                              std::vector<XgmTimingSpec> timings = {}) {
    XgmModelSpec spec;
    spec.filename = std::move(filename);
    spec.xg = std::move(xg);
    spec.timings = std::move(timings);
    return spec;
}

// The least a model needs to be written: one triangle of `geometry` in mesh `mesh`, with
// the material `material` (an xgMaterial, an xgMultiPassMaterial, or a name of neither).
inline void add_triangle_mesh(XgBuilder& xg, const std::string& geometry, const std::string& mesh,
                              const std::string& material) {
    xg.define("xgBgGeometry", geometry).prop("vertices");
    xg.vertices(xg_position | xg_uv, {{{0, 0, 0, 1}, {}, {}, {0, 0}}, {{1, 0, 0, 1}, {}, {}, {1, 0}},
                                      {{0, 1, 0, 1}, {}, {}, {0, 1}}});
    xg.end();
    xg.define("xgDagMesh", mesh).prop("primType").u32(4).prop("triListCount").u32(1);
    xg.prop("triListData").u32_list({3, 0, 1, 2});
    xg.prop("inputGeometry").ref(geometry).prop("inputMaterial").ref(material).end();
}

// One textured triangle whose material names `texture_url`.
inline std::vector<std::uint8_t> textured_triangle_model(const std::string& texture_url) {
    XgBuilder xg;
    xg.define("xgTexture", "tex").prop("url").str(texture_url).end();
    xg.define("xgMaterial", "mat").prop("inputTexture").ref("tex", "outputTexture").end();
    add_triangle_mesh(xg, "geo", "tri", "mat");
    xg.dag({{"tri", {}}});
    return xg.take();
}

}  // namespace kest::test
