/*
 * Parses the SSQ model, camera and light setup blocks into the stage structures. read_model_setup
 * reads position, rotation and animation tracks, then adds scale, controllable and effect-control
 * sections according to the block version and the model type. read_camera_setup reads fixed base
 * values, then tracks whose first keys override them, then the lights. Each light's 80-byte
 * prelude is copied first and decoded only after its "GMLT" block and key blocks are read.
 * Version-0x1000 stages change the anim-key and scale layouts.
 */
#include "filetypes/ssq/setups.hpp"

#include "filetypes/ssq/keys.hpp"

#include <algorithm>
#include <bit>

namespace kest::filetypes::ssq {
namespace {

// Block-version thresholds: each optional section is read only when the block's version is at or
// above its value.
constexpr std::uint32_t scale_section_version = 0x1100;
constexpr std::uint32_t effect_control_version = 0x1200;
constexpr std::uint32_t controllables_version = 0x1300;
constexpr std::uint32_t camera_extra_entries_version = 0x1200;

// Least bytes one controllable state record occupies, given to read_records as the record size.
constexpr std::uint64_t controllable_record_size = 48;
constexpr std::uint64_t light_prelude_size = 80;
// The prelude and the "GMLT" block up to its two counts: the least a light occupies.
constexpr std::uint64_t light_minimum_size = light_prelude_size + 44;

// Only types 1 to 3 carry the controllable section, so only those can be player models.
bool is_player_model(std::uint32_t model_type) {
    return model_type >= 1 && model_type <= 3;
}

// Only types 5 to 8 carry the 17-word effect-control section.
bool is_effect_model(std::uint32_t model_type) {
    return model_type >= 5 && model_type <= 8;
}

// Up to 16 characters from the little-endian bytes of four words, ending before a zero byte.
std::string name_from_words(const std::uint32_t* words) {
    std::string name;
    for (int i = 0; i < 4; ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            const auto c = static_cast<char>((words[i] >> shift) & 0xFF);
            if (c == '\0') {
                return name;
            }
            name.push_back(c);
        }
    }
    return name;
}

// Reinterprets the bits of three words as floats, not converting integer values.
Vec3 vec3_from_words(const std::uint32_t* words) {
    return {std::bit_cast<float>(words[0]), std::bit_cast<float>(words[1]), std::bit_cast<float>(words[2])};
}

// Word 0 is the length, words 1–3 and 4–6 the two offsets, and words 7–10 and 11–14 the two names.
// Offsets are mirrored like every other decoded vector.
ModelConnection decode_effect_control(const std::array<std::uint32_t, 17>& words) {
    ModelConnection connection;
    connection.reference_length = std::bit_cast<float>(words[0]);
    connection.source_offset = mirror_vec3(vec3_from_words(&words[1]));
    connection.target_offset = mirror_vec3(vec3_from_words(&words[4]));
    connection.source_model_name = name_from_words(&words[7]);
    connection.target_model_name = name_from_words(&words[11]);
    return connection;
}

// Version-0x1000 stages carry an unusable layout: the scale is forced to 1 and the keys are
// cleared. Other stages take the static scale from the first key.
void read_scale_section(Reader& reader, StageModel& model, std::uint32_t stage_version) {
    const std::uint32_t count = reader.u32("model num scalars");
    if (stage_version == stage_version_1000) {
        // These files keep a differently shaped scale payload that carries nothing we use.
        reader.skip(std::uint64_t{count} * 32, "v1000 model scalar payload");
        // The footer always has at least one 16-byte entry, e.g. count 0 skips 16 bytes and count
        // 3 skips 96 payload bytes then 48.
        reader.skip(std::uint64_t{std::max(count, 1u)} * 16, "v1000 model scalar footer");
        model.scale = {1.0f, 1.0f, 1.0f};
        model.scale_keys.clear();
        return;
    }
    model.scale_keys = read_track(reader, count, 2, scale_key_size, read_scale_key);
    if (!model.scale_keys.empty()) {
        model.scale = model.scale_keys.front().value;
    }
    // The 64-byte footer follows the keys in every non-0x1000 layout and must be consumed to reach
    // the next section.
    reader.skip(64, "model ignored scalar footer");
}

// Field order must match the on-disk record exactly, with the 8 padding bytes ending each record.
ModelControllable read_controllable(Reader& reader) {
    ModelControllable state;
    state.min_angle = reader.f32("player model controllable min angle");
    state.max_angle = reader.f32("player model controllable max angle");
    state.descriptor = reader.u32("player model controllable descriptor");
    state.event_flag = reader.u32("player model controllable event flag");
    state.animation_index = reader.u32("player model controllable anim index");
    state.hold_last_frame_count = reader.u32("player model controllable hold frames");
    state.forward_playback = reader.flag("player model controllable direction");
    state.loop_playback = reader.flag("player model controllable loop playback");
    state.use_current_global_time_origin = reader.flag("player model controllable current-global-time origin");
    state.random_connection = reader.flag("player model controllable random");
    reader.skip(8, "player model controllable padding");
    return state;
}

// Reads three consecutive lists: all state records, then each state's connection-count-prefixed
// index list, then one signed default event per state. They must be read in that order.
void read_controllables(Reader& reader, StageModel& model) {
    const std::uint32_t count = reader.u32("player model controllable count");
    model.controllables.clear();
    if (count == 0) {
        return;
    }
    // A count of zero returns above with the list emptied.
    model.controllables = read_records(reader, count, controllable_record_size, read_controllable);
    // The connection lists of all states follow the states, then their default events.
    for (ModelControllable& state : model.controllables) {
        const std::uint32_t connections = reader.u32("player model connection count");
        state.connections = read_records(reader, connections, 4, [](Reader& r) {
            return r.u32("player model connection index");
        });
    }
    // Default events come in the same order as the states, so each state is paired with the event
    // at its own position.
    for (ModelControllable& state : model.controllables) {
        state.default_event = reader.i32("player model event default");
    }
}

// Keeps the 17 raw words beside the decoded connection, so callers can still reach the words
// decode_effect_control does not interpret.
void read_effect_control(Reader& reader, StageModel& model) {
    model.has_effect_control = true;
    for (std::uint32_t& word : model.effect_control_words) {
        word = reader.u32("attack/defense model control");
    }
    model.effect_control = decode_effect_control(model.effect_control_words);
}

// Maps a 0–255 byte value to 0–1, e.g. 255 gives 1.0 and 128 about 0.502. Larger words give values
// above 1.
float color_channel(std::uint32_t word) {
    return static_cast<float>(word) / 255.0f;
}

// Reads three words as red, green and blue and leaves alpha at 1.
Vec4 read_byte_rgb(Reader& reader, std::string_view label) {
    Vec4 color{0.0f, 0.0f, 0.0f, 1.0f};
    color.x = color_channel(reader.u32(label));
    color.y = color_channel(reader.u32(label));
    color.z = color_channel(reader.u32(label));
    return color;
}

// Reads from the prelude copy with its own Reader, so the file reader's position is untouched.
// Only light type 1 counts as enabled, and the unmirrored direction is kept in raw_direction.
void decode_prelude(LightSetup& light) {
    Reader reader(light.prelude);
    constexpr std::string_view label = "light prelude";
    light.light_type = reader.u32(label);
    light.enabled = light.light_type == 1;
    light.primary_color = read_rgb(reader, label);
    light.secondary_color = read_rgb(reader, label);
    light.raw_direction = reader.vec3(label);
    light.direction = mirror_vec3(light.raw_direction);
}

}  // namespace

// Reads both track counts before either track, because the file stores the two counts ahead of the
// key lists. The first key of each track supplies the static position, rotation and visibility.
void read_model_setup(Reader& reader, StageModel& model, std::uint32_t stage_version) {
    const std::uint32_t block_version = read_gmpx_header(reader, "ModelSetup");
    const std::uint32_t positions = reader.u32("model num positions");
    const std::uint32_t rotations = reader.u32("model num rotations");
    model.position_keys = read_track(reader, positions, 1, position_key_size, read_position_key);
    if (!model.position_keys.empty()) {
        model.position = model.position_keys.front().value;
    }
    model.rotation_keys = read_track(reader, rotations, 1, rotation_key_size, read_rotation_key);
    if (!model.rotation_keys.empty()) {
        model.rotation = model.rotation_keys.front().value;
        model.raw_rotation = model.rotation_keys.front().raw_value;
    }

    const std::uint32_t anims = reader.u32("model num anims");
    if (stage_version == stage_version_1000) {
        // Version-0x1000 anim keys use their own size and decoder and are passed 1 rather than 2.
        model.anim_keys = read_track(reader, anims, 1, v1000_model_anim_key_size, read_v1000_model_anim_key);
    } else {
        model.anim_keys = read_track(reader, anims, 2, model_anim_key_size, read_model_anim_key);
    }
    if (!model.anim_keys.empty()) {
        model.visible = !model.anim_keys.front().hidden;
    }

    if (block_version >= scale_section_version) {
        read_scale_section(reader, model, stage_version);
    }
    // A player model in an older block has no controllables, and models of other types never read
    // one.
    if (is_player_model(model.model_type) && block_version >= controllables_version) {
        read_controllables(reader, model);
    }
    if (is_effect_model(model.model_type) && block_version >= effect_control_version) {
        read_effect_control(reader, model);
    }
}

// The base fog, colors and projection are read first. A non-empty projection or ambient track then
// overrides them with its first key. The ambient color starts as the base ambient so it has a
// value when that track is empty.
CameraSetup read_camera_setup(Reader& reader) {
    CameraSetup camera;
    const std::uint32_t block_version = read_gmpx_header(reader, "CameraSetup");
    camera.fog_color.x = reader.f32("camera fog red");
    camera.fog_color.y = reader.f32("camera fog green");
    camera.fog_color.z = reader.f32("camera fog blue");
    camera.fog_color.w = reader.f32("camera fog alpha");
    camera.base_ambient_color = read_byte_rgb(reader, "camera base ambient rgb");
    camera.ambient_color = camera.base_ambient_color;
    // The diffuse enable word is consumed but not stored; the diffuse color is read
    // unconditionally.
    reader.skip(4, "camera base diffuse enable");
    camera.base_diffuse_color = read_byte_rgb(reader, "camera base diffuse rgb");
    camera.fov_degrees = reader.f32("camera base fov");
    camera.aspect = reader.f32("camera base aspect");
    camera.z_near = reader.f32("camera base znear");
    camera.z_far = reader.f32("camera base zfar");
    reader.skip(4, "camera base unknown");

    const std::uint32_t positions = reader.u32("camera num positions");
    const std::uint32_t rotations = reader.u32("camera num rotations");
    camera.position_keys = read_track(reader, positions, 1, position_key_size, read_position_key);
    if (!camera.position_keys.empty()) {
        camera.position = camera.position_keys.front().value;
    }
    camera.rotation_keys = read_track(reader, rotations, 1, rotation_key_size, read_rotation_key);
    if (!camera.rotation_keys.empty()) {
        camera.rotation = camera.rotation_keys.front().value;
        camera.raw_rotation = camera.rotation_keys.front().raw_value;
    }

    const std::uint32_t projections = reader.u32("camera num projections");
    camera.projection_keys = read_track(reader, projections, 2, projection_key_size, read_projection_key);
    if (!camera.projection_keys.empty()) {
        const ProjectionKey& first = camera.projection_keys.front();
        camera.fov_degrees = first.fov_degrees;
        camera.aspect = first.aspect;
        camera.z_near = first.z_near;
        camera.z_far = first.z_far;
    }

    const std::uint32_t ambients = reader.u32("camera num ambient colors");
    camera.ambient_keys = read_track(reader, ambients, 2, ambient_color_key_size, read_ambient_color_key);
    if (!camera.ambient_keys.empty()) {
        camera.ambient_color = camera.ambient_keys.front().value;
    }

    const std::uint32_t lights = reader.u32("camera num lights");
    // Lights come as consecutive prelude-plus-"GMLT" records, each at least light_minimum_size
    // bytes.
    camera.light_setups = read_records(reader, lights, light_minimum_size, read_light_setup);

    if (block_version >= camera_extra_entries_version) {
        const std::uint32_t extra = reader.u32("camera num unknown 0x40");
        // A count below 2 reads no entries, e.g. 1 skips nothing while 3 skips 192 bytes.
        if (extra >= 2) {
            reader.skip(std::uint64_t{extra} * 64, "camera unknown 0x40 entries");
        }
    }
    return camera;
}

// The counts gate the copies: below 2 a block stays empty and yields no keys. Otherwise num20 and
// num30 entries are copied, e.g. num20 = 4 copies four rotation entries.
LightSetup read_light_setup(Reader& reader) {
    LightSetup light;
    light.prelude = reader.copy(light_prelude_size, "light prelude");
    expect_tag(reader, "GMLT", "LightSetup");
    light.version = reader.u32("light version");
    reader.skip(4, "light size-ish");
    reader.skip(8, "light zero/ignored");
    reader.skip(16, "light garbage/ignored");
    light.num20 = reader.u32("light num20");
    light.num30 = reader.u32("light num30");
    if (light.num20 >= 2) {
        light.block20 = reader.copy(std::uint64_t{light.num20} * light_rotation_entry_size, "light num20 entries");
    }
    if (light.num30 >= 2) {
        light.block30 = reader.copy(std::uint64_t{light.num30} * light_color_entry_size, "light num30 entries");
    }

    // Decoded only after the raw blocks are stored, since decoding works on the copies rather than
    // the reader.
    decode_prelude(light);
    const ByteSpan rotations(light.block20);
    light.rotation_keys.reserve(rotations.size / light_rotation_entry_size);
    // Each block's size is a whole multiple of its entry size, so the loop yields exactly the
    // copied count of keys.
    for (std::uint64_t offset = 0; offset < rotations.size; offset += light_rotation_entry_size) {
        light.rotation_keys.push_back(decode_light_rotation_entry(rotations.subspan(offset, light_rotation_entry_size)));
    }
    const ByteSpan colors(light.block30);
    light.color_keys.reserve(colors.size / light_color_entry_size);
    for (std::uint64_t offset = 0; offset < colors.size; offset += light_color_entry_size) {
        light.color_keys.push_back(decode_light_color_entry(colors.subspan(offset, light_color_entry_size)));
    }
    return light;
}

}  // namespace kest::filetypes::ssq
