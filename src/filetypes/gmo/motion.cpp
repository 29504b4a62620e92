/*
 * Reads a motion's optional frame range and playback rate, each of its curves, and the channels
 * that bind a curve position to a bone position and a target attribute. A curve's header arguments
 * give its format, dimension count and key count. Its payload holds key_count keys at a fixed
 * stride, each a time followed by `dimensions` values. A malformed curve throws and fails the
 * whole motion, while a short channel, range or rate chunk is simply skipped.
 */
#include "filetypes/gmo/motion.hpp"

#include "filetypes/gmo/reading.hpp"

namespace kest::filetypes::gmo {

namespace {

constexpr std::uint32_t half_keys_bit = 0x80;
// The one format word whose keys are padded to whole words; half-float keys under any other
// format word follow each other unpadded.
constexpr std::uint32_t padded_half_format = 0x80;
// Caps the values per key, which keeps key_size at most 65 × 4 = 260 bytes.
constexpr std::uint32_t max_dimensions = 64;

std::vector<GmoMotionChannel> read_channels(ByteSpan bytes, const GmoChunk& motion) {
    std::vector<GmoMotionChannel> channels;
    for (const GmoChunk* chunk : find_child_chunks(motion, chunk_type::motion_channel)) {
        // A channel needs 16 bytes: the bone reference at 0, the target at 4, and the curve
        // reference at 12. The seek steps over bytes 8 to 11.
        if (chunk->data_length <= 15) continue;
        BinaryCursor in = gmo_cursor_at(bytes, chunk->data_offset, "motion node reference");
        GmoMotionChannel channel;
        channel.bone = reference_position(in.u32("motion node reference"), Reference::bone);
        channel.target = in.u32("motion target attribute");
        in.seek(chunk->data_offset + 12, "motion curve reference");
        channel.curve = reference_position(in.u32("motion curve reference"), Reference::curve);
        channels.push_back(channel);
    }
    return channels;
}

}  // namespace

GmoCurve read_curve(ByteSpan bytes, const GmoChunk& chunk) {
    // Sixteen bytes are required, though only the first 12 are read.
    if (chunk.args_length < 16) throw DecodeError("GMO curve header is too small");
    BinaryCursor in = gmo_cursor_at(bytes, chunk.args_offset, "curve format");
    GmoCurve curve;
    curve.name = chunk.name;
    curve.format = in.u32("curve format");
    curve.dimensions = in.u32("curve dimensions");
    const std::uint32_t key_count = in.u32("curve key count");
    if (curve.dimensions < 1 || curve.dimensions > max_dimensions) {
        throw DecodeError("GMO curve has invalid dimensions");
    }

    const bool half = (curve.format & half_keys_bit) != 0;
    // Examples: 3 float dimensions give (3 + 1) × 4 = 16 bytes per key; 2 half dimensions give (2
    // + 1) × 2 = 6 bytes.
    const std::uint64_t key_size = (curve.dimensions + 1) * (half ? 2u : 4u);
    // Only a format word of exactly 0x80, the half bit with nothing else set, rounds the stride up
    // to 4. For example, a 6-byte half key has stride 8 under 0x80 but stride 6 under 0x81.
    const std::uint64_t stride = curve.format == padded_half_format ? (key_size + 3) / 4 * 4 : key_size;
    // The last key needs only key_size, not a full stride. For example, 3 keys of 6 bytes at
    // stride 8 need 6 + 8 × 2 = 22 bytes. With stride at most 260, the product fits in 64 bits,
    // and the check runs before the reserves so they are bounded by the payload.
    if (key_count > 0 && chunk.data_length < key_size + stride * (key_count - 1)) {
        throw DecodeError("GMO curve key data is truncated");
    }

    const auto value = [&](std::string_view label) { return half ? half_to_float(in.u16(label)) : in.f32(label); };
    curve.times.reserve(key_count);
    curve.values.reserve(std::uint64_t{key_count} * curve.dimensions);
    for (std::uint32_t k = 0; k < key_count; ++k) {
        // The seek for each key skips any padding that the previous key left.
        in.seek(chunk.data_offset + k * stride, "curve key time");
        curve.times.push_back(value("curve key time"));
        for (std::uint32_t d = 0; d < curve.dimensions; ++d) curve.values.push_back(value("curve key value"));
    }
    return curve;
}

GmoMotion read_motion(ByteSpan bytes, const GmoChunk& chunk) {
    GmoMotion motion;
    motion.name = chunk.name;
    const GmoChunk* range = first_child_chunk(chunk, chunk_type::motion_frame_range);
    if (range != nullptr && range->data_length >= 8) {
        BinaryCursor in = gmo_cursor_at(bytes, range->data_offset, "motion start frame");
        motion.start_frame = in.f32("motion start frame");
        motion.end_frame = in.f32("motion end frame");
    }
    const GmoChunk* rate = first_child_chunk(chunk, chunk_type::motion_playback_rate);
    if (rate != nullptr && rate->data_length >= 4) {
        BinaryCursor in = gmo_cursor_at(bytes, rate->data_offset, "motion playback rate");
        motion.playback_rate = in.f32("motion playback rate");
        motion.has_playback_rate = true;
    }
    for (const GmoChunk* curve : find_child_chunks(chunk, chunk_type::curve)) {
        motion.curves.push_back(read_curve(bytes, *curve));
    }
    motion.channels = read_channels(bytes, chunk);
    return motion;
}

}  // namespace kest::filetypes::gmo
