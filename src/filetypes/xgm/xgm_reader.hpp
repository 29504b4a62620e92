#pragma once
// XGM, the PS2 edition's model package: a directory of embedded IMX textures followed by
// embedded XG models with the timings of their animation clips. The reader records where the
// embedded files lie; it never copies or decodes them.

#include "core/binary_cursor.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kest::filetypes::xgm {

class DecodeError : public kest::DecodeError {
public:
    using kest::DecodeError::DecodeError;
};

struct XgmTexture {
    std::string original_path;
    std::string filename;
    std::uint32_t index = 0;
    std::uint32_t size = 0;
    std::uint32_t cumulative_size_before = 0;
    std::uint32_t usage_hint = 0;
    std::uint32_t unknown_0x120 = 0;
    std::uint64_t entry_offset = 0;
    std::uint64_t data_offset = 0;  // the embedded IMX file, entry_offset + 304
};

struct XgmAnimationTiming {
    float playback_length = 0.0f;
    float keyframe_interval = 0.0f;
    float start_keyframe = 0.0f;
    std::uint32_t speed_mode = 0;
};

struct XgmModel {
    std::string original_path;
    std::string filename;
    std::uint32_t index = 0;
    std::uint32_t size = 0;
    std::uint32_t animation_count = 0;
    std::uint32_t unknown_0x11c = 0;
    std::uint64_t entry_offset = 0;
    std::uint64_t data_offset = 0;  // the embedded XG data, after the timing records
    std::vector<XgmAnimationTiming> animation_timings;
};

struct XgmFile {
    std::uint32_t texture_count = 0;
    std::uint32_t model_count = 0;
    std::vector<XgmTexture> textures;
    std::vector<XgmModel> models;

    // The first texture whose file name equals `name` once both went through
    // normalize_archive_path; -1 when none does.
    std::int32_t find_texture(const std::string& name) const;
};

// Reads the package directory. Every embedded file of the result lies inside `bytes`.
// Throws DecodeError.
XgmFile parse_xgm(ByteSpan bytes);

}  // namespace kest::filetypes::xgm
