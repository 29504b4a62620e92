#include "filetypes/xgm/xgm_reader.hpp"

#include <algorithm>
#include <cstring>

namespace kest::filetypes::xgm {

namespace {

constexpr std::uint64_t texture_header_size = 304;
constexpr std::uint64_t model_header_size = 288;
constexpr std::uint64_t timing_record_size = 32;

class Cursor {
public:
    explicit Cursor(ByteSpan bytes) : bytes_(bytes) {}

    std::uint64_t offset() const { return offset_; }
    void seek(std::uint64_t offset, const char* label) {
        if (offset > bytes_.size) throw DecodeError(std::string("XGM seek outside file while reading ") + label);
        offset_ = offset;
    }

    std::uint32_t u32(const char* label) {
        const std::uint8_t* p = take(4, label);
        return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
               (std::uint32_t{p[3]} << 24);
    }
    float f32(const char* label) {
        const std::uint32_t bits = u32(label);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A fixed-size text field: the bytes up to the first zero, or all of them.
    std::string text(std::size_t size, const char* label) {
        const std::uint8_t* p = take(size, label);
        const std::uint8_t* stop = std::find(p, p + size, std::uint8_t{0});
        return std::string(p, stop);
    }

private:
    const std::uint8_t* take(std::uint64_t size, const char* label) {
        if (!bytes_.fits(offset_, size)) throw DecodeError(std::string("Unexpected end of XGM while reading ") + label);
        const std::uint8_t* p = bytes_.data + offset_;
        offset_ += size;
        return p;
    }

    ByteSpan bytes_;
    std::uint64_t offset_ = 0;
};

XgmTexture read_texture(Cursor& in, ByteSpan bytes, std::uint32_t position) {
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
    if (!bytes.fits(texture.data_offset, 4)) {
        throw DecodeError("XGM span outside file while reading embedded texture magic");
    }
    const std::uint8_t* magic = bytes.data + texture.data_offset;
    if (magic[0] != 'I' || magic[1] != 'M' || magic[2] != 'X' || magic[3] != 0) {
        throw DecodeError("XGM texture " + std::to_string(position) + " (" + texture.filename +
                          ") does not start with IMX magic");
    }
    in.seek(texture.data_offset + texture.size, "next texture entry");
    return texture;
}

XgmModel read_model(Cursor& in, ByteSpan bytes) {
    XgmModel model;
    model.entry_offset = in.offset();
    model.original_path = in.text(256, "model original path");
    model.filename = in.text(16, "model filename");
    model.index = in.u32("model index");
    model.size = in.u32("model size");
    model.animation_count = in.u32("model animation count");
    model.unknown_0x11c = in.u32("model unknown 0x11C");

    // Each record is read before the next is kept, so a hostile count cannot reserve memory
    // beyond what the file could hold.
    model.animation_timings.reserve(
        std::min<std::uint64_t>(model.animation_count, (bytes.size - in.offset()) / timing_record_size));
    for (std::uint32_t k = 0; k < model.animation_count; ++k) {
        XgmAnimationTiming timing;
        timing.playback_length = in.f32("animation playback length");
        timing.keyframe_interval = in.f32("animation keyframe interval");
        in.u32("animation reserved 60");
        timing.start_keyframe = in.f32("animation start keyframe");
        timing.speed_mode = in.u32("animation speed mode");
        in.u32("animation reserved 0x14");
        in.u32("animation reserved 0x18");
        in.u32("animation reserved 0x1C");
        model.animation_timings.push_back(timing);
    }
    model.data_offset = in.offset();
    in.seek(model.data_offset + model.size, "next model entry");
    return model;
}

}  // namespace

XgmFile parse_xgm(ByteSpan bytes) {
    Cursor in(bytes);
    XgmFile file;
    file.texture_count = in.u32("texture count");
    file.model_count = in.u32("model count");

    file.textures.reserve(std::min<std::uint64_t>(file.texture_count, bytes.size / texture_header_size));
    for (std::uint32_t i = 0; i < file.texture_count; ++i) file.textures.push_back(read_texture(in, bytes, i));

    file.models.reserve(std::min<std::uint64_t>(file.model_count, bytes.size / model_header_size));
    for (std::uint32_t i = 0; i < file.model_count; ++i) file.models.push_back(read_model(in, bytes));
    return file;
}

}  // namespace kest::filetypes::xgm
