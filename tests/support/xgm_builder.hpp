#pragma once
// Builds XGM packages from the format's tables: texture count, model count, then per texture
// a 304-byte header (256-byte path, 16-byte name, index, size, cumulative size, usage hint,
// a kept word, 12 reserved bytes) and the embedded IMX; per model a 288-byte header (path,
// name, index, size, animation count, a kept word), 32-byte timing records and the XG data.

#include "support/byte_writer.hpp"

#include <string>

namespace kest::test {

struct XgmTextureSpec {
    std::string original_path = "c:\\work\\tex.imx";
    std::string filename = "tex.imx";
    std::uint32_t index = 0;
    std::uint32_t cumulative_size_before = 0;
    std::uint32_t usage_hint = 0;
    std::uint32_t unknown_0x120 = 0;
    std::vector<std::uint8_t> imx;  // the embedded file; its length is the stored size
};

struct XgmTimingSpec {
    float playback_length = 0.0f;
    float keyframe_interval = 0.0f;
    float start_keyframe = 0.0f;
    std::uint32_t speed_mode = 0;
};

struct XgmModelSpec {
    std::string original_path = "c:\\work\\model.xg";
    std::string filename = "model.xg";
    std::uint32_t index = 0;
    std::uint32_t unknown_0x11c = 0;
    std::vector<XgmTimingSpec> timings;
    std::vector<std::uint8_t> xg;
};

inline std::vector<std::uint8_t> build_xgm(const std::vector<XgmTextureSpec>& textures,
                                           const std::vector<XgmModelSpec>& models = {}) {
    ByteWriter out;
    out.u32(static_cast<std::uint32_t>(textures.size())).u32(static_cast<std::uint32_t>(models.size()));
    for (const auto& t : textures) {
        out.fixed_text(t.original_path, 256).fixed_text(t.filename, 16);
        out.u32(t.index).u32(static_cast<std::uint32_t>(t.imx.size())).u32(t.cumulative_size_before);
        out.u32(t.usage_hint).u32(t.unknown_0x120).zeros(12).bytes(t.imx);
    }
    for (const auto& m : models) {
        out.fixed_text(m.original_path, 256).fixed_text(m.filename, 16);
        out.u32(m.index).u32(static_cast<std::uint32_t>(m.xg.size())).u32(static_cast<std::uint32_t>(m.timings.size()));
        out.u32(m.unknown_0x11c);
        for (const auto& timing : m.timings) {
            out.f32(timing.playback_length).f32(timing.keyframe_interval).u32(0xDEAD);
            out.f32(timing.start_keyframe).u32(timing.speed_mode).u32(1).u32(2).u32(3);
        }
        out.bytes(m.xg);
    }
    return out.take();
}

}  // namespace kest::test
