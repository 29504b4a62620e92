/*
 * Decodes a whole SSQ file into a StageSequence in a fixed order. The "GMSX" stage block gives the
 * version, image names and model entries. Then come one model setup per entry in the same order,
 * the camera setup and the sprites setup. Texture animations and a "PSTP" block follow only when
 * the stage version is high enough. Unsupported content raises DecodeError, and the sequence is
 * returned only after every section is read.
 */
#include "filetypes/ssq/ssq.hpp"

#include "filetypes/ssq/keys.hpp"
#include "filetypes/ssq/setups.hpp"
#include "filetypes/ssq/sprites.hpp"

namespace kest::filetypes::ssq {
namespace {

constexpr std::uint32_t texanim_version = 0x1100;
constexpr std::uint32_t psetup_version = 0x1200;

constexpr std::uint64_t imx_entry_size = 32;
constexpr std::uint64_t model_entry_size = 48;
// A texture animation up to its frame count: the least one occupies.
constexpr std::uint64_t texanim_minimum_size = 76;

// Each image entry is a name followed by 16 reserved bytes, imx_entry_size in all.
std::string read_imx_entry(Reader& reader) {
    std::string name = reader.name("stage imx name");
    reader.skip(16, "stage imx reserved");
    return name;
}

StageModel read_model_entry(Reader& reader, std::uint32_t stage_version) {
    StageModel model;
    model.xg_name = reader.name("stage xg name");
    model.is_clone = reader.u32("stage xg is clone");
    model.clone_id = reader.u32("stage xg clone id");
    reader.skip(4, "stage xg reserved");
    model.model_type = reader.u32("stage xg model type");
    // The three timing words are always read so the reader stays aligned, even when version-0x1000
    // files discard them.
    const float length = reader.f32("stage xg anim length");
    const float speed = reader.f32("stage xg anim speed");
    const float framerate = reader.f32("stage xg framerate");
    reader.skip(4, "stage xg reserved trailing");
    if (stage_version == stage_version_1000) {
        // These files leave the timing words unset.
        model.xg_animation_length = 0.0f;
        model.xg_animation_speed = 1.0f;
        model.xg_animation_framerate = 60.0f;
    } else {
        model.xg_animation_length = length;
        model.xg_animation_speed = speed;
        model.xg_animation_framerate = framerate;
    }
    return model;
}

void read_stage_block(Reader& reader, StageSequence& sequence) {
    expect_tag(reader, "GMSX", "Stage");
    sequence.version = reader.u32("stage version");
    reader.skip(12, "stage zero/ignored");
    reader.skip(16, "stage garbage/ignored");
    reader.skip(4, "stage xg related count");
    const std::uint32_t imx_count = reader.u32("stage imx count");
    sequence.imx_entries = read_records(reader, imx_count, imx_entry_size, read_imx_entry);
    const std::uint32_t model_count = reader.u32("stage xg count");
    // The lambda captures the sequence so each entry sees the version already read at the start of
    // this block.
    sequence.models = read_records(reader, model_count, model_entry_size, [&sequence](Reader& r) {
        return read_model_entry(r, sequence.version);
    });
}

// Only an empty block is accepted; the tag and header are skipped, and a nonzero count throws.
void read_psetup(Reader& reader) {
    reader.skip(4, "PSetup");
    reader.skip(4, "PSetup version");
    reader.skip(12, "PSetup zero/ignored");
    reader.skip(16, "PSetup garbage/ignored");
    if (reader.u32("PSetup mystery count") != 0) {
        throw DecodeError("SSQ PSetup mystery payload is unsupported");
    }
}

}  // namespace

StageSequence parse_ssq(ByteSpan bytes) {
    Reader reader(bytes);
    StageSequence sequence;
    read_stage_block(reader, sequence);
    // Model setups follow the stage block in the same order as the model entries, so each setup
    // fills its matching entry.
    for (StageModel& model : sequence.models) {
        read_model_setup(reader, model, sequence.version);
    }
    sequence.camera = read_camera_setup(reader);
    sequence.fixed_sprites = read_sprites_setup(reader);
    if (sequence.version >= texanim_version) {
        const std::uint32_t count = reader.u32("stage texanim count");
        sequence.texture_animations = read_records(reader, count, texanim_minimum_size, read_texanim);
    }
    // Even at a high enough version the block is optional. read_psetup skips the tag as its own
    // first four bytes.
    if (sequence.version >= psetup_version && reader.next_is("PSTP")) {
        read_psetup(reader);
    }
    return sequence;
}

}  // namespace kest::filetypes::ssq
