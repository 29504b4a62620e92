/*
 * Reads the "GMSP" sprites setup and the tagless texture-animation blocks into their structures.
 * The setup header gives three counts. The fixed count opens a "GMF0" descriptor list, then the
 * same number of per-sprite "GMSP" blocks. Each block is paired in order with the descriptor at
 * the same position. Any nonzero count of other sprite kinds makes the whole setup fail with
 * DecodeError.
 */
#include "filetypes/ssq/sprites.hpp"

#include "filetypes/ssq/keys.hpp"

namespace kest::filetypes::ssq {
namespace {

// Bytes one fixed-sprite descriptor occupies in the "GMF0" list, given to read_records as the
// record size.
constexpr std::uint64_t descriptor_size = 80;
// A fixed-sprite block up to its three counts: the least one occupies.
constexpr std::uint64_t fixed_sprite_minimum_size = 112;
constexpr std::uint64_t cutout_size = 16;

SpriteDescriptor read_descriptor(Reader& reader) {
    SpriteDescriptor descriptor;
    descriptor.texture_index = reader.u32("fixed sprite texture index");
    descriptor.source_x = reader.f32("fixed sprite source x");
    descriptor.source_y = reader.f32("fixed sprite source y");
    descriptor.source_width = reader.f32("fixed sprite source width");
    descriptor.source_height = reader.f32("fixed sprite source height");
    descriptor.position = mirror_vec3(reader.vec3("fixed sprite position"));
    descriptor.width = reader.f32("fixed sprite width");
    descriptor.height = reader.f32("fixed sprite height");
    for (std::uint32_t& word : descriptor.render_words) {
        word = reader.u32("fixed sprite render word");
    }
    // The eighth render word doubles as the owner selector; the word is also kept in render_words.
    descriptor.owner_selector = descriptor.render_words[7];
    return descriptor;
}

// The list repeats the fixed count from the setup header. A mismatch throws rather than guessing
// which count is right.
std::vector<SpriteDescriptor> read_fixed_sprite_list(Reader& reader, std::uint32_t fixed_count) {
    expect_tag(reader, "GMF0", "FixedSpritesSetup");
    reader.skip(4, "fixed sprite setup version");
    reader.skip(12, "fixed sprite setup zero/ignored");
    reader.skip(16, "fixed sprite setup garbage/ignored");
    if (reader.u32("fixed sprite setup count") != fixed_count) {
        throw DecodeError("SSQ fixed sprite counts do not match");
    }
    return read_records(reader, fixed_count, descriptor_size, read_descriptor);
}

Vec4 read_cutout(Reader& reader) {
    Vec4 cutout;
    cutout.x = reader.f32("texanim cutout x0");
    cutout.y = reader.f32("texanim cutout y0");
    cutout.z = reader.f32("texanim cutout x1");
    cutout.w = reader.f32("texanim cutout y1");
    return cutout;
}

}  // namespace

// The other two counts are checked only after the fixed sprites are read. A file with unsupported
// sprites therefore still throws, with nothing returned.
std::vector<FixedSprite> read_sprites_setup(Reader& reader) {
    expect_tag(reader, "GMSP", "SpritesSetup");
    reader.skip(4, "sprites version");
    reader.skip(12, "sprites zero/ignored");
    reader.skip(16, "sprites garbage/ignored");
    const std::uint32_t fixed_count = reader.u32("sprites fixed count");
    const std::uint32_t other_count_1 = reader.u32("sprites unk1 count");
    const std::uint32_t other_count_2 = reader.u32("sprites unk2 count");
    reader.skip(4, "sprites reserved");

    std::vector<FixedSprite> sprites;
    if (fixed_count > 0) {
        const std::vector<SpriteDescriptor> descriptors = read_fixed_sprite_list(reader, fixed_count);
        // The reservation goes through reader.reservable with the minimum block size, not straight
        // from the file's count.
        sprites.reserve(reader.reservable(fixed_count, fixed_sprite_minimum_size));
        for (const SpriteDescriptor& descriptor : descriptors) {
            sprites.push_back(read_fixed_sprite(reader, descriptor));
        }
    }
    if (other_count_1 != 0 || other_count_2 != 0) {
        throw DecodeError("SSQ contains unsupported non-fixed sprite setup");
    }
    return sprites;
}

FixedSprite read_fixed_sprite(Reader& reader, const SpriteDescriptor& descriptor) {
    FixedSprite sprite;
    sprite.descriptor = descriptor;
    expect_tag(reader, "GMSP", "FixedSprite");
    sprite.version = reader.u32("fixed sprite version");
    reader.skip(12, "fixed sprite zero/ignored");
    reader.skip(16, "fixed sprite garbage/ignored");
    for (std::uint32_t& word : sprite.base_words) {
        word = reader.u32("fixed sprite base word");
    }
    const std::uint32_t transforms = reader.u32("fixed sprite transform count");
    const std::uint32_t colors = reader.u32("fixed sprite color count");
    const std::uint32_t frames = reader.u32("fixed sprite frame count");
    // All three tracks use 2 for the second track argument. The three counts come before any keys,
    // so the tracks follow in transform, color, frame order.
    sprite.transform_keys = read_track(reader, transforms, 2, sprite_transform_key_size, read_sprite_transform_key);
    sprite.color_keys = read_track(reader, colors, 2, sprite_color_key_size, read_sprite_color_key);
    sprite.frame_keys = read_track(reader, frames, 2, sprite_frame_key_size, read_sprite_frame_key);
    return sprite;
}

// The block has no tag: its first four bytes are skipped, not checked. The two texture words are
// stored raw.
TexAnim read_texanim(Reader& reader) {
    TexAnim animation;
    reader.skip(4, "texanim magic/zero");
    animation.version = reader.u32("texanim version");
    reader.skip(12, "texanim zero/ignored");
    reader.skip(16, "texanim garbage/ignored");
    animation.paste_x = reader.u32("texanim paste x");
    animation.paste_y = reader.u32("texanim paste y");
    animation.texture_name = reader.name("texanim texture name");
    animation.texture_words[0] = reader.u32("texanim texture word 0");
    animation.texture_words[1] = reader.u32("texanim texture word 1");
    // Unlike the other tracks, both lists hold records from a count of 1.
    const std::uint32_t cutouts = reader.u32("texanim cutout count");
    // Each 16-byte cutout becomes a Vec4 with the first corner in x, y and the second in z, w.
    animation.cutouts = read_records(reader, cutouts, cutout_size, read_cutout);
    const std::uint32_t frames = reader.u32("texanim frame count");
    animation.frames = read_records(reader, frames, texanim_frame_key_size, read_texanim_frame_key);
    return animation;
}

}  // namespace kest::filetypes::ssq
