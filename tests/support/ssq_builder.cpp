/*
 * Builds SSQ byte streams for reader tests by appending fields through a writer. The order of the
 * calls is the file layout. Each method returns the builder, so sections chain, and the composite
 * helpers are built from u32, f32, tag, name and fill. Bytes the reader should skip are written as
 * 0xEE, so a reader that wrongly reads them gets non-zero values. mark and at record offsets,
 * patch_u32 rewrites a word already written, and prefix returns a cut-short copy for testing
 * truncated input.
 */
#include "support/ssq_builder.hpp"

#include <stdexcept>

namespace kest::test {
namespace {

// Bytes the reader must skip are written as this, never as zero.
constexpr std::uint8_t garbage = 0xEE;

}  // namespace

SsqBuilder& SsqBuilder::u32(std::uint32_t value) {
    writer_.u32(value);
    return *this;
}

SsqBuilder& SsqBuilder::f32(float value) {
    writer_.f32(value);
    return *this;
}

SsqBuilder& SsqBuilder::tag(std::string_view tag) {
    writer_.text(tag);
    return *this;
}

// Names go into a 16-byte field through the writer's fixed_text; a longer name throws instead of
// being cut short.
SsqBuilder& SsqBuilder::name(std::string_view name) {
    if (name.size() > 16) {
        throw std::invalid_argument("SSQ names have at most 16 bytes");
    }
    writer_.fixed_text(name, 16);
    return *this;
}

// Writes count copies of the byte one at a time; a count of 0 writes nothing.
SsqBuilder& SsqBuilder::fill(std::size_t count, std::uint8_t byte) {
    for (std::size_t i = 0; i < count; ++i) {
        writer_.u8(byte);
    }
    return *this;
}

// After the tag there are 40 bytes: version, 28 skipped bytes, the skipped count and the name
// count. Each name then adds 32 bytes, so two names give 104 bytes after the tag.
SsqBuilder& SsqBuilder::stage_header(std::uint32_t version, const std::vector<std::string>& imx_names) {
    tag("GMSX").u32(version).fill(12, garbage).fill(16, garbage);
    // The count the reader skips is written as garbage too, so a reader that uses it fails the
    // test.
    u32(0xEEEEEEEE);  // the skipped xg-related count
    // The count comes from the list itself, so it always matches the number of name records that
    // follow.
    u32(static_cast<std::uint32_t>(imx_names.size()));
    for (const std::string& imx : imx_names) {
        name(imx).fill(16, garbage);
    }
    return *this;
}

SsqBuilder& SsqBuilder::model_entry(const ssq::ModelEntry& entry) {
    // Four skipped bytes sit between clone_id and model_type, and four more close the entry after
    // the three floats.
    name(entry.name).u32(entry.is_clone).u32(entry.clone_id).fill(4, garbage).u32(entry.model_type);
    return f32(entry.anim_length).f32(entry.anim_speed).f32(entry.framerate).fill(4, garbage);
}

SsqBuilder& SsqBuilder::gmpx_header(std::uint32_t version) {
    return tag("GMPX").u32(version).fill(4, garbage).fill(8, garbage).fill(16, garbage);
}

// In order: the fog floats, the ambient words, four skipped bytes, the diffuse words, then fov,
// aspect, z_near and z_far, and four closing skipped bytes.
SsqBuilder& SsqBuilder::camera_base(const ssq::CameraBase& base) {
    for (const float channel : base.fog) {
        f32(channel);
    }
    for (const std::uint32_t channel : base.ambient) {
        u32(channel);
    }
    fill(4, garbage);
    for (const std::uint32_t channel : base.diffuse) {
        u32(channel);
    }
    return f32(base.fov).f32(base.aspect).f32(base.z_near).f32(base.z_far).fill(4, garbage);
}

SsqBuilder& SsqBuilder::light_header(const ssq::LightPrelude& prelude, std::uint32_t version,
                                     std::uint32_t num20, std::uint32_t num30) {
    // The prelude is written before the GMLT tag, so the light tag follows the prelude's type, its
    // three float triples and its filler words.
    u32(prelude.type);
    for (const auto* triple : {&prelude.primary, &prelude.secondary, &prelude.direction}) {
        for (const float value : *triple) {
            f32(value);
        }
    }
    // i only counts here; the loop writes the same filler word ten times.
    for (int i = 10; i < 20; ++i) {
        u32(prelude.filler);
    }
    return tag("GMLT").u32(version).fill(4, garbage).fill(8, garbage).fill(16, garbage).u32(num20).u32(num30);
}

SsqBuilder& SsqBuilder::sprites_header(std::uint32_t fixed_count, std::uint32_t other_count_1,
                                       std::uint32_t other_count_2) {
    // The tag is followed by 32 skipped bytes, then three counts and four closing skipped bytes.
    tag("GMSP").fill(4, garbage).fill(12, garbage).fill(16, garbage);
    return u32(fixed_count).u32(other_count_1).u32(other_count_2).fill(4, garbage);
}

SsqBuilder& SsqBuilder::fixed_sprite_list_header(std::uint32_t count) {
    return tag("GMF0").fill(4, garbage).fill(12, garbage).fill(16, garbage).u32(count);
}

SsqBuilder& SsqBuilder::sprite_descriptor(const ssq::SpriteDescriptor& descriptor) {
    u32(descriptor.texture_index);
    for (const float value : descriptor.source) {
        f32(value);
    }
    for (const float value : descriptor.position) {
        f32(value);
    }
    f32(descriptor.width).f32(descriptor.height);
    for (const std::uint32_t word : descriptor.render_words) {
        u32(word);
    }
    return *this;
}

// The version is followed by 28 skipped bytes, then all 16 base words.
SsqBuilder& SsqBuilder::fixed_sprite_header(std::uint32_t version, const std::array<std::uint32_t, 16>& base_words) {
    tag("GMSP").u32(version).fill(12, garbage).fill(16, garbage);
    for (const std::uint32_t word : base_words) {
        u32(word);
    }
    return *this;
}

SsqBuilder& SsqBuilder::texanim_header(std::uint32_t magic, std::uint32_t version, std::uint32_t paste_x,
                                       std::uint32_t paste_y, std::string_view texture_name, std::uint32_t word0,
                                       std::uint32_t word1) {
    // This header has no text tag: the caller's magic is written as a plain word.
    u32(magic).u32(version).fill(12, garbage).fill(16, garbage).u32(paste_x).u32(paste_y);
    return name(texture_name).u32(word0).u32(word1);
}

SsqBuilder& SsqBuilder::psetup(std::uint32_t count) {
    // The version is fixed at 0x1000 here, while the other headers take it as a parameter.
    return tag("PSTP").u32(0x1000).fill(12, garbage).fill(16, garbage).u32(count);
}

SsqBuilder& SsqBuilder::position_key(float frame, float reciprocal, float x, float y, float z,
                                     std::uint32_t interpolate) {
    // Eight words: frame, reciprocal, x, y, z, interpolate and two skipped words. ambient_key has
    // the same layout.
    return f32(frame).f32(reciprocal).f32(x).f32(y).f32(z).u32(interpolate).fill(8, garbage);
}

SsqBuilder& SsqBuilder::rotation_key(float frame, float reciprocal, float x, float y, float z, float w,
                                     std::uint32_t interpolate) {
    // Eight words as well: four rotation values, interpolate, then one skipped word.
    return f32(frame).f32(reciprocal).f32(x).f32(y).f32(z).f32(w).u32(interpolate).fill(4, garbage);
}

SsqBuilder& SsqBuilder::scale_key(float frame, float reciprocal, float x, float y, float z,
                                  std::uint32_t interpolate) {
    // Unlike position_key, the interpolate word comes after a skipped word and is followed by
    // another one.
    return f32(frame).f32(reciprocal).f32(x).f32(y).f32(z).fill(4, garbage).u32(interpolate).fill(4, garbage);
}

SsqBuilder& SsqBuilder::ambient_key(float frame, float reciprocal, float r, float g, float b,
                                    std::uint32_t interpolate) {
    return f32(frame).f32(reciprocal).f32(r).f32(g).f32(b).u32(interpolate).fill(8, garbage);
}

SsqBuilder& SsqBuilder::model_anim_key(const ssq::AnimKey& key) {
    // The full key is the v1000 layout of eight words plus four more words, so a v1000 key is
    // exactly the first eight words of a full key.
    v1000_model_anim_key(key);
    return u32(key.transition).u32(key.drop_shadow).u32(key.unknown_28).u32(key.frame160);
}

SsqBuilder& SsqBuilder::v1000_model_anim_key(const ssq::AnimKey& key) {
    f32(key.frame).f32(key.reciprocal).u32(key.index).u32(key.time_origin).u32(key.hidden);
    return u32(key.state_driven).u32(key.loop).u32(key.property);
}

// Ten words of state, followed by eight skipped bytes.
SsqBuilder& SsqBuilder::controllable(const ssq::Controllable& state) {
    f32(state.min_angle).f32(state.max_angle).u32(state.descriptor).u32(state.event_flag);
    u32(state.anim_index).u32(state.hold_frames).u32(state.direction).u32(state.loop);
    return u32(state.time_origin).u32(state.random).fill(8, garbage);
}

SsqBuilder& SsqBuilder::projection_key(float frame, float reciprocal, float fov, float aspect, float z_near,
                                       float z_far, std::uint32_t interpolate) {
    f32(frame).f32(reciprocal).f32(fov).f32(aspect).f32(z_near).f32(z_far);
    // Here interpolate is the last word, after one skipped word.
    return fill(4, garbage).u32(interpolate);
}

SsqBuilder& SsqBuilder::light_rotation_entry(float frame, float reciprocal, float x, float y, float z, float w,
                                             std::uint32_t interpolate) {
    // Light rotation entries share the rotation key layout exactly.
    return rotation_key(frame, reciprocal, x, y, z, w, interpolate);
}

SsqBuilder& SsqBuilder::light_color_entry(float frame, float reciprocal, std::array<float, 3> primary,
                                          std::array<float, 3> secondary, std::uint32_t interpolate) {
    f32(frame).f32(reciprocal);
    for (const float channel : primary) {
        f32(channel);
    }
    for (const float channel : secondary) {
        f32(channel);
    }
    // Frame, reciprocal, then the primary and secondary channels, interpolate, and 12 closing
    // skipped bytes.
    return u32(interpolate).fill(12, garbage);
}

SsqBuilder& SsqBuilder::sprite_transform_key(const ssq::SpriteTransformKey& key) {
    f32(key.frame).f32(key.reciprocal);
    for (const float value : key.position) {
        f32(value);
    }
    f32(key.width).f32(key.height).u32(key.hidden).u32(key.unknown_20).u32(key.interpolate);
    return u32(key.external_visibility).u32(key.frame160);
}

SsqBuilder& SsqBuilder::sprite_color_key(float frame, float reciprocal, float r, float g, float b, float a,
                                         std::uint32_t interpolate, std::uint32_t frame160) {
    // Colour and frame keys have no skipped bytes: eight words each, ending with interpolate and
    // frame160.
    return f32(frame).f32(reciprocal).f32(r).f32(g).f32(b).f32(a).u32(interpolate).u32(frame160);
}

SsqBuilder& SsqBuilder::sprite_frame_key(float frame, float reciprocal, float x, float y, float width, float height,
                                         std::uint32_t interpolate, std::uint32_t frame160) {
    return f32(frame).f32(reciprocal).f32(x).f32(y).f32(width).f32(height).u32(interpolate).u32(frame160);
}

SsqBuilder& SsqBuilder::cutout(float x0, float y0, float x1, float y1) {
    return f32(x0).f32(y0).f32(x1).f32(y1);
}

SsqBuilder& SsqBuilder::texanim_frame_key(float frame, float reciprocal, std::uint32_t cutout_index,
                                          std::uint32_t interpolate) {
    // Four words, with the cutout given by index rather than by coordinates.
    return f32(frame).f32(reciprocal).u32(cutout_index).u32(interpolate);
}

SsqBuilder& SsqBuilder::empty_camera() {
    // Version 0x1100 with a value-initialized base, so every base field is written as zero.
    gmpx_header(0x1100).camera_base({});
    // All five counts are zero, so the reader finds no keys of any kind after the base.
    return u32(0).u32(0).u32(0).u32(0).u32(0);  // positions, rotations, projections, ambients, lights
}

SsqBuilder& SsqBuilder::empty_sprites() {
    return sprites_header(0);
}

SsqBuilder& SsqBuilder::mark(const std::string& label) {
    // Records the offset of the next byte to be written; marking the same label again replaces the
    // earlier offset.
    marks_[label] = writer_.size();
    return *this;
}

std::size_t SsqBuilder::at(const std::string& label) const {
    const auto found = marks_.find(label);
    // An unknown label throws rather than returning an offset.
    if (found == marks_.end()) {
        throw std::invalid_argument("No SSQ builder mark named " + label);
    }
    return found->second;
}

// Copies only the first length bytes, for feeding a reader a stream that ends early.
std::vector<std::uint8_t> SsqBuilder::prefix(std::size_t length) const {
    const auto& bytes = writer_.data();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// Overwrites a word already written, e.g. at at(label), to set a count known only after later
// entries are built.
void SsqBuilder::patch_u32(std::size_t offset, std::uint32_t value) {
    writer_.patch_u32(offset, value);
}

}  // namespace kest::test
