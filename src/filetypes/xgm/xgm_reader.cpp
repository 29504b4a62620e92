/*
 * Reads the XGM package directory. parse_xgm reads a texture count and a model count, then every
 * texture entry, then every model entry, in that order. Each entry reader records offsets and
 * header fields and then seeks past its embedded payload, so the next entry starts right after it.
 * A texture entry's payload must begin with the IMX magic. A model entry's payload follows its
 * animation timing records.
 */
#include "filetypes/xgm/xgm_reader.hpp"

#include "core/text.hpp"

namespace kest::filetypes::xgm {

namespace {

constexpr std::uint64_t texture_header_size = 304;
constexpr std::uint64_t model_header_size = 288;
constexpr std::uint64_t timing_record_size = 32;

constexpr FormatCursorErrors<DecodeError> cursor_errors("XGM");

// The fields read here take 256 + 16 + 5 * 4 = 292 bytes. Seeking to entry_offset + 304 passes
// over the remaining 12 bytes. `position` is used only in the error message.
XgmTexture read_texture(BinaryCursor& in, std::uint32_t position) {
    XgmTexture texture;
    texture.entry_offset = in.offset();
    texture.original_path = in.text(256, "texture original path");
    texture.filename = in.text(16, "texture filename");
    texture.index = in.u32("texture index");
    texture.size = in.u32("texture size");
    texture.cumulative_size_before = in.u32("texture cumulative size before");
    texture.usage_hint = in.u32("texture usage hint");
    texture.unknown_0x120 = in.u32("texture unknown 0x120");

    texture.data_offset = texture.entry_offset + texture_header_size;
    in.seek(texture.data_offset, "texture reserved bytes");
    if (!in.has(4)) throw DecodeError("XGM span outside file while reading embedded texture magic");
    // The view is built with an explicit length of 4, so the trailing NUL is part of the magic
    // being matched.
    if (!in.next_is(std::string_view("IMX\0", 4))) {
        throw DecodeError("XGM texture " + std::to_string(position) + " (" + texture.filename +
                          ") does not start with IMX magic");
    }
    in.seek(texture.data_offset + texture.size, "next texture entry");
    return texture;
}

// Four fields and four skipped 4-byte words make 8 * 4 = 32 bytes, which equals
// timing_record_size.
XgmAnimationTiming read_timing(BinaryCursor& in) {
    XgmAnimationTiming timing;
    timing.playback_length = in.f32("animation playback length");
    timing.keyframe_interval = in.f32("animation keyframe interval");
    in.skip(4, "animation reserved 60");
    timing.start_keyframe = in.f32("animation start keyframe");
    timing.speed_mode = in.u32("animation speed mode");
    in.skip(4, "animation reserved 0x14");
    in.skip(4, "animation reserved 0x18");
    in.skip(4, "animation reserved 0x1C");
    return timing;
}

// The fields read here take 256 + 16 + 4 * 4 = 288 bytes, which is model_header_size. With two
// animations, data_offset = entry_offset + 288 + 2 * 32.
XgmModel read_model(BinaryCursor& in) {
    XgmModel model;
    model.entry_offset = in.offset();
    model.original_path = in.text(256, "model original path");
    model.filename = in.text(16, "model filename");
    model.index = in.u32("model index");
    model.size = in.u32("model size");
    model.animation_count = in.u32("model animation count");
    model.unknown_0x11c = in.u32("model unknown 0x11C");
    model.animation_timings = in.read_records(model.animation_count, timing_record_size, [&] { return read_timing(in); });
    model.data_offset = in.offset();
    in.seek(model.data_offset + model.size, "next model entry");
    return model;
}

}  // namespace

XgmFile parse_xgm(ByteSpan bytes) {
    BinaryCursor in(bytes, cursor_errors);
    XgmFile file;
    file.texture_count = in.u32("texture count");
    file.model_count = in.u32("model count");
    // The lambda advances this counter, so the texture at index n gets n in its error message.
    std::uint32_t position = 0;
    file.textures = in.read_records(file.texture_count, texture_header_size, [&] { return read_texture(in, position++); });
    file.models = in.read_records(file.model_count, model_header_size, [&] { return read_model(in); });
    return file;
}

// Both names are normalised on every call, and the entries are searched in file order.
std::int32_t XgmFile::find_texture(const std::string& name) const {
    const std::string wanted = normalize_archive_path(name);
    for (std::size_t i = 0; i < textures.size(); ++i) {
        if (normalize_archive_path(textures[i].filename) == wanted) return static_cast<std::int32_t>(i);
    }
    return -1;
}

}  // namespace kest::filetypes::xgm
