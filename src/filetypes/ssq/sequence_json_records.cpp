// The JSON form of every stage-sequence record. Each record's keys are listed once, in
// `fields`, and that one list drives both the writer and the reader, so a key cannot be
// written but not read. The list order is the order the reader looks keys up in, so the
// first missing or mistyped key in it is the one an error names.

#include "core/latin1.hpp"
#include "filetypes/ssq/sequence_json.hpp"

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace kest::filetypes::ssq {

namespace {

// Matches a record with or without const, so one fields list serves both the writer, which holds
// const records, and the reader.
template <typename K, typename Record>
concept Is = std::same_as<std::remove_const_t<K>, Record>;

// Fixed-size float vectors, written as arrays and read as required fields from their first 3 or 4
// elements.
template <typename T>
inline constexpr bool is_vector_value = std::is_same_v<T, Vec3> || std::is_same_v<T, Vec4> || std::is_same_v<T, Quat>;

// Tell fixed arrays from growable lists at compile time, since the reader fills the first by index
// and appends to the second.
template <typename T>
struct IsStdArray : std::false_type {};
template <typename T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

template <typename T>
struct IsStdVector : std::false_type {};
template <typename T>
struct IsStdVector<std::vector<T>> : std::true_type {};

// Elements of arrays that must be arrays (words, bytes, names), as opposed to lists of
// records, which are walked the way the library walks any value.
template <typename T>
inline constexpr bool is_plain_element = std::is_arithmetic_v<T> || std::is_same_v<T, std::string>;

// ---------------------------------------------------------------------------------------
// The field lists.

template <typename Io, Is<Vec3Key> K>
void fields(Io& io, K& key) {
    // value is a vector field, so a key without "value" fails to read while the scalar keys fall
    // back to defaults.
    io("frame", key.frame);
    io("reciprocal_frames_to_next", key.reciprocal_frames_to_next);
    io("value", key.value);
    io("interpolate", key.interpolate);
}

template <typename Io, Is<RotationKey> K>
void fields(Io& io, K& key) {
    io("frame", key.frame);
    io("reciprocal_frames_to_next", key.reciprocal_frames_to_next);
    io("value", key.value);
    // The writer always writes the stored quaternion; the reader copies value when raw_value is
    // missing, so value must be listed first for the copy to see what was just read.
    io.or_copy("raw_value", key.raw_value, key.value);
    io("interpolate", key.interpolate);
}

template <typename Io, Is<ColorKey> K>
void fields(Io& io, K& key) {
    io("frame", key.frame);
    io("reciprocal_frames_to_next", key.reciprocal_frames_to_next);
    io("value", key.value);
    io("interpolate", key.interpolate);
}

template <typename Io, Is<DualColorKey> K>
void fields(Io& io, K& key) {
    io("frame", key.frame);
    io("reciprocal_frames_to_next", key.reciprocal_frames_to_next);
    io("primary", key.primary);
    io("secondary", key.secondary);
    io("interpolate", key.interpolate);
}

template <typename Io, Is<ProjectionKey> K>
void fields(Io& io, K& key) {
    io("frame", key.frame);
    io("reciprocal_frames_to_next", key.reciprocal_frames_to_next);
    io("fov_degrees", key.fov_degrees);
    io("aspect", key.aspect);
    io("z_near", key.z_near);
    io("z_far", key.z_far);
    io("interpolate", key.interpolate);
}

template <typename Io, Is<ModelAnimKey> K>
void fields(Io& io, K& key) {
    io("frame", key.frame);
    io("reciprocal_frames_to_next", key.reciprocal_frames_to_next);
    io("animation_index", key.animation_index);
    io("use_current_player_time_origin", key.use_current_player_time_origin);
    io("hidden", key.hidden);
    io("state_driven", key.state_driven);
    io("loop", key.loop);
    io("model_property", key.model_property);
    io("transition", key.transition);
    io("drop_shadow", key.drop_shadow);
    io("unknown_28", key.unknown_28);
    io("frame_times_160", key.frame_times_160);
}

template <typename Io, Is<ModelControllable> K>
void fields(Io& io, K& state) {
    io("min_angle", state.min_angle);
    io("max_angle", state.max_angle);
    io("descriptor", state.descriptor);
    io("event_flag", state.event_flag);
    io("animation_index", state.animation_index);
    io("hold_last_frame_count", state.hold_last_frame_count);
    io("forward_playback", state.forward_playback);
    io("loop_playback", state.loop_playback);
    io("use_current_global_time_origin", state.use_current_global_time_origin);
    io("random_connection", state.random_connection);
    io("connections", state.connections);
    io("default_event", state.default_event);
}

template <typename Io, Is<ModelConnection> K>
void fields(Io& io, K& connection) {
    io("reference_length", connection.reference_length);
    io("source_offset", connection.source_offset);
    io("target_offset", connection.target_offset);
    io("source_model_name", connection.source_model_name);
    io("target_model_name", connection.target_model_name);
}

template <typename Io, Is<StageModel> K>
void fields(Io& io, K& model) {
    io("xg_name", model.xg_name);
    io("is_clone", model.is_clone);
    io("clone_id", model.clone_id);
    io("model_type", model.model_type);
    io("xg_animation_length", model.xg_animation_length);
    io("xg_animation_speed", model.xg_animation_speed);
    io("xg_animation_framerate", model.xg_animation_framerate);
    io("position", model.position);
    io("rotation", model.rotation);
    io("raw_rotation", model.raw_rotation);
    io("scale", model.scale);
    io("visible", model.visible);
    io("position_keys", model.position_keys);
    io("rotation_keys", model.rotation_keys);
    io("scale_keys", model.scale_keys);
    io("anim_keys", model.anim_keys);
    io("controllables", model.controllables);
    io("effect_control_words", model.effect_control_words);
    // Written for every model; a document may still set "has_effect_control" without it.
    io("effect_control", model.effect_control);
    io("has_effect_control", model.has_effect_control);
}

template <typename Io, Is<LightSetup> K>
void fields(Io& io, K& light) {
    io("version", light.version);
    io("num20", light.num20);
    io("num30", light.num30);
    io("prelude", light.prelude);
    io("block20", light.block20);
    io("block30", light.block30);
    io("light_type", light.light_type);
    // Taken as stored: neither `enabled` nor the key tracks are decoded again from the raw
    // blocks, so a hand-edited document means what it says.
    io("enabled", light.enabled);
    io("primary_color", light.primary_color);
    io("secondary_color", light.secondary_color);
    io("raw_direction", light.raw_direction);
    io("direction", light.direction);
    io("rotation", light.rotation);
    io("raw_rotation", light.raw_rotation);
    io("rotation_keys", light.rotation_keys);
    io("color_keys", light.color_keys);
}

template <typename Io, Is<CameraSetup> K>
void fields(Io& io, K& camera) {
    io("position", camera.position);
    io("rotation", camera.rotation);
    io("raw_rotation", camera.raw_rotation);
    io("fov_degrees", camera.fov_degrees);
    io("aspect", camera.aspect);
    io("z_near", camera.z_near);
    io("z_far", camera.z_far);
    io("fog_color", camera.fog_color);
    io("base_ambient_color", camera.base_ambient_color);
    io("base_diffuse_color", camera.base_diffuse_color);
    io("ambient_color", camera.ambient_color);
    io("position_keys", camera.position_keys);
    io("rotation_keys", camera.rotation_keys);
    io("projection_keys", camera.projection_keys);
    io("ambient_keys", camera.ambient_keys);
    io("light_setups", camera.light_setups);
}

template <typename Io, Is<SpriteDescriptor> K>
void fields(Io& io, K& descriptor) {
    io("texture_index", descriptor.texture_index);
    io("source_x", descriptor.source_x);
    io("source_y", descriptor.source_y);
    io("source_width", descriptor.source_width);
    io("source_height", descriptor.source_height);
    io("position", descriptor.position);
    io("width", descriptor.width);
    io("height", descriptor.height);
    io("render_words", descriptor.render_words);
    io("owner_selector", descriptor.owner_selector);
}

template <typename Io, Is<SpritePlacementKey> K>
void fields(Io& io, K& key) {
    io("frame", key.frame);
    io("reciprocal_frames_to_next", key.reciprocal_frames_to_next);
    io("position", key.position);
    io("width", key.width);
    io("height", key.height);
    io("hidden", key.hidden);
    io("unknown_20", key.unknown_20);
    io("interpolate", key.interpolate);
    io("external_visibility_control", key.external_visibility_control);
    io("frame_times_160", key.frame_times_160);
}

template <typename Io, Is<SpriteSourceKey> K>
void fields(Io& io, K& key) {
    io("frame", key.frame);
    io("reciprocal_frames_to_next", key.reciprocal_frames_to_next);
    io("source_x", key.source_x);
    io("source_y", key.source_y);
    io("source_width", key.source_width);
    io("source_height", key.source_height);
    io("interpolate", key.interpolate);
    io("frame_times_160", key.frame_times_160);
}

template <typename Io, Is<FixedSprite> K>
void fields(Io& io, K& sprite) {
    io("version", sprite.version);
    // Going through required, a FixedSprite without a descriptor fails with the library's
    // out-of-range error instead of keeping a default.
    io.required("descriptor", sprite.descriptor);
    io("base_words", sprite.base_words);
    io("transform_keys", sprite.transform_keys);
    io("color_keys", sprite.color_keys);
    io("frame_keys", sprite.frame_keys);
}

template <typename Io, Is<CutoutKey> K>
void fields(Io& io, K& key) {
    io("frame", key.frame);
    io("reciprocal_frames_to_next", key.reciprocal_frames_to_next);
    io("cutout_index", key.cutout_index);
    io("interpolate", key.interpolate);  // the file's whole word, a number here
}

template <typename Io, Is<TexAnim> K>
void fields(Io& io, K& animation) {
    io("version", animation.version);
    io("paste_x", animation.paste_x);
    io("paste_y", animation.paste_y);
    io("texture_name", animation.texture_name);
    io("texture_words", animation.texture_words);
    io("cutouts", animation.cutouts);
    io("frames", animation.frames);
}

// The "scene" object of the document.
template <typename Io, Is<StageSequence> K>
void fields(Io& io, K& sequence) {
    io("version", sequence.version);
    io("imx_entries", sequence.imx_entries);
    io("models", sequence.models);
    io("fixed_sprites", sequence.fixed_sprites);
    io("texture_animations", sequence.texture_animations);
    // Like the sprite descriptor, the camera must be present.
    io.required("camera", sequence.camera);
}

// ---------------------------------------------------------------------------------------
// Writing.

template <typename T>
nlohmann::json json_value(const T& field) {
    // bool is tested first because it is also an unsigned integral type and would otherwise be
    // written as the number 0 or 1.
    if constexpr (std::is_same_v<T, bool>) {
        return field;
    } else if constexpr (std::is_floating_point_v<T>) {
        // Example: 0.1f is written as 0.100000001490116119384765625, the double equal to that
        // float, not as 0.1.
        return static_cast<double>(field);
    } else if constexpr (std::is_unsigned_v<T>) {
        // Widened to 64 bits so the library stores every unsigned field as an unsigned number and
        // every signed one as a signed integer, whatever its width.
        return static_cast<std::uint64_t>(field);
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<std::int64_t>(field);
    } else if constexpr (std::is_same_v<T, std::string>) {
        // Each byte becomes one code point, so a byte 0xE9 is written as the two UTF-8 bytes of é
        // and comes back as one byte.
        return latin1_to_utf8(field);
    } else if constexpr (std::is_same_v<T, Vec3>) {
        return json_from_vec3(field.x, field.y, field.z);
    } else if constexpr (is_vector_value<T>) {
        return json_from_vec4(field.x, field.y, field.z, field.w);
    } else if constexpr (IsStdArray<T>::value || IsStdVector<T>::value) {
        // Fixed arrays and lists both become JSON arrays, each element converted by this same
        // function, so a list of records reaches the record branch below.
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : field) array.push_back(json_value(element));
        return array;
    } else {
        return nlohmann::json(field);  // a record, through its to_json
    }
}

// The writing Io of a fields list: each call stores one key into the wrapped object.
class FieldWriter {
public:
    // Holds a reference, so the object must outlive the writer; write_record keeps both in one
    // call.
    explicit FieldWriter(nlohmann::json& object) : object_(object) {}

    template <typename T>
    void operator()(const char* key, const T& field) {
        // operator[] adds the key or replaces an earlier value, so each listed key appears once.
        object_[key] = json_value(field);
    }
    template <typename T>
    void required(const char* key, const T& record) {
        (*this)(key, record);
    }
    // The source quaternion only matters for reading; the writer always emits the field itself.
    void or_copy(const char* key, const Quat& field, const Quat&) { (*this)(key, field); }

private:
    nlohmann::json& object_;
};

template <typename Record>
void write_record(nlohmann::json& object, const Record& record) {
    // Replacing the target with an empty object first drops anything it held, so the result has
    // exactly the listed keys.
    object = nlohmann::json::object();
    FieldWriter writer(object);
    fields(writer, record);
}

// ---------------------------------------------------------------------------------------
// Reading.

[[noreturn]] void throw_type_error(int id, const std::string& message, const nlohmann::json& value) {
    // Builds the library's own type_error with the given id, so these messages look like those the
    // library raises itself; 302 and 306 are the ids it uses for the same situations.
    throw nlohmann::json::type_error::create(id, message + value.type_name(), &value);
}

// Any JSON number, or a boolean as 1 or 0. Integers truncate toward zero and saturate at the
// field's range: a hand-edited file may hold any number, and a float-to-integer conversion
// out of range would be undefined.
template <typename T>
T number_from_json(const nlohmann::json& value) {
    // A boolean is checked before any number test, so true reads as 1 in both float and integer
    // fields.
    if (value.is_boolean()) return value.get<bool>() ? T(1) : T(0);
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value.get<double>());  // the library's type error for non-numbers
    } else {
        using Limits = std::numeric_limits<T>;
        // Checked before the signed test, because the library reports unsigned integers as
        // integers too and a value above the int64 range would not fit get<std::int64_t>. Example:
        // 70000 into a uint16_t field gives 65535.
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            return number > static_cast<std::uint64_t>(Limits::max()) ? Limits::max() : static_cast<T>(number);
        }
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            // Example: -5 into a uint32_t field gives 0, and -40000 into an int16_t field gives
            // -32768.
            if (number < static_cast<std::int64_t>(Limits::min())) return Limits::min();
            if (number > static_cast<std::int64_t>(Limits::max())) return Limits::max();
            return static_cast<T>(number);
        }
        // Only floats reach here: 3.9 gives 3 and -2.7 gives -2.
        const double number = std::trunc(value.get<double>());
        if (std::isnan(number)) return T(0);
        // The limits are compared as doubles with <= and >=, because a limit such as the uint64_t
        // maximum rounds up to 2^64 as a double, and a number equal to it would not fit the cast.
        if (number <= static_cast<double>(Limits::min())) return Limits::min();
        if (number >= static_cast<double>(Limits::max())) return Limits::max();
        return static_cast<T>(number);
    }
}

// Elements 0 to N - 1 of an array; more are ignored, fewer fail on the first missing index.
template <typename T>
T vector_from_json(const nlohmann::json& value) {
    // Vec3 takes three elements; Vec4 and Quat take four in x, y, z, w order. at() throws the
    // library's out-of-range error on a short array and its type error on a non-array.
    if constexpr (std::is_same_v<T, Vec3>) {
        return {number_from_json<float>(value.at(0)), number_from_json<float>(value.at(1)),
                number_from_json<float>(value.at(2))};
    } else {
        return {number_from_json<float>(value.at(0)), number_from_json<float>(value.at(1)),
                number_from_json<float>(value.at(2)), number_from_json<float>(value.at(3))};
    }
}

template <typename T>
T plain_from_json(const nlohmann::json& value) {
    if constexpr (std::is_same_v<T, bool>) {
        // get<bool> accepts only true or false; a number here throws the library's type error.
        return value.get<bool>();
    } else if constexpr (std::is_arithmetic_v<T>) {
        return number_from_json<T>(value);
    } else {
        // The reverse of the writer's Latin-1 conversion, turning each code point back into one
        // byte.
        return utf8_to_latin1(value.get<std::string>());
    }
}

// The reading Io: each call looks its key up in the wrapped object and converts it into the field.
class FieldReader {
public:
    // References the JSON value being read; nothing is copied.
    explicit FieldReader(const nlohmann::json& object) : object_(object) {}

    template <typename T>
    void operator()(const char* key, T& field) {
        // Vector fields are looked up with at(), so a missing key throws rather than keeping a
        // default; every other missing key leaves the field untouched.
        if constexpr (is_vector_value<T>) {
            field = vector_from_json<T>(object_.at(key));
        } else if (const nlohmann::json* value = find(key)) {
            read_present(*value, field);
        }
    }
    template <typename T>
    void required(const char* key, T& record) {
        // at() makes the key mandatory; get_to then runs the record's from_json over the existing
        // record.
        object_.at(key).get_to(record);
    }
    // `field` is a copy of `source` when the key is missing.
    void or_copy(const char* key, Quat& field, const Quat& source) {
        const nlohmann::json* value = find(key);
        // A present raw_value must hold four numbers like any Quat; only its absence falls back to
        // the copy.
        field = value ? vector_from_json<Quat>(*value) : source;
    }

private:
    // The member, or null when it is missing. The lookup works only on an object, so a record
    // given as anything else fails here, on its first key.
    const nlohmann::json* find(const char* key) const {
        // Id 306 with this text matches the library's own error for value() on a non-object.
        if (!object_.is_object()) throw_type_error(306, "cannot use value() with ", object_);
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    template <typename T>
    static void read_present(const nlohmann::json& value, T& field) {
        if constexpr (is_plain_element<T>) {
            field = plain_from_json<T>(value);
        } else if constexpr (IsStdArray<T>::value) {
            // Exactly N elements are read by index: extras are ignored, a shorter array fails on
            // the first missing index, and a missing key leaves the array as it was.
            if (!value.is_array()) throw_type_error(302, "type must be array, but is ", value);
            for (std::size_t i = 0; i < field.size(); ++i)
                field[i] = plain_from_json<typename T::value_type>(value.at(i));
        } else if constexpr (IsStdVector<T>::value) {
            using Element = typename T::value_type;
            if constexpr (is_plain_element<Element>) {
                if (!value.is_array()) throw_type_error(302, "type must be array, but is ", value);
                // Elements are appended after whatever the vector already holds, one per JSON
                // element.
                field.reserve(value.size());
                for (const nlohmann::json& element : value) field.push_back(plain_from_json<Element>(element));
            } else {
                // A list of records: walked as the library walks any value (null gives none,
                // an object its member values, a scalar itself once). A record is appended
                // only once it was read whole.
                for (const nlohmann::json& element : value) {
                    // Vector elements go through vector_from_json, so they accept the same
                    // first-3-or-4 arrays as vector fields; records go through their from_json.
                    if constexpr (is_vector_value<Element>) field.push_back(vector_from_json<Element>(element));
                    else field.push_back(element.get<Element>());
                }
            }
        } else {
            value.get_to(field);  // a nested record, still holding its defaults
        }
    }

    const nlohmann::json& object_;
};

template <typename Record>
void read_record(const nlohmann::json& object, Record& record) {
    // Reads over an existing record without resetting it, so every key the document omits keeps
    // the value the record already had.
    FieldReader reader(object);
    fields(reader, record);
}

}  // namespace

// Each float is widened exactly to double before it goes into the array.
nlohmann::json json_from_vec3(float x, float y, float z) {
    return nlohmann::json::array({static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)});
}

nlohmann::json json_from_vec4(float x, float y, float z, float w) {
    return nlohmann::json::array(
        {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z), static_cast<double>(w)});
}

// Gives each record a to_json and from_json in this namespace, where the library finds them by
// argument-dependent lookup, so lists of records and nested records convert without further code.
#define KEST_SSQ_JSON_RECORD(Record)                                            \
    void to_json(nlohmann::json& object, const Record& record) { write_record(object, record); } \
    void from_json(const nlohmann::json& object, Record& record) { read_record(object, record); }

// Every record declared in sequence_json.hpp gets its pair here; a record declared there but left
// out of this list has hooks that are declared but never defined.
KEST_SSQ_JSON_RECORD(Vec3Key)
KEST_SSQ_JSON_RECORD(RotationKey)
KEST_SSQ_JSON_RECORD(ColorKey)
KEST_SSQ_JSON_RECORD(DualColorKey)
KEST_SSQ_JSON_RECORD(ProjectionKey)
KEST_SSQ_JSON_RECORD(ModelAnimKey)
KEST_SSQ_JSON_RECORD(ModelControllable)
KEST_SSQ_JSON_RECORD(ModelConnection)
KEST_SSQ_JSON_RECORD(StageModel)
KEST_SSQ_JSON_RECORD(LightSetup)
KEST_SSQ_JSON_RECORD(CameraSetup)
KEST_SSQ_JSON_RECORD(SpriteDescriptor)
KEST_SSQ_JSON_RECORD(SpritePlacementKey)
KEST_SSQ_JSON_RECORD(SpriteSourceKey)
KEST_SSQ_JSON_RECORD(FixedSprite)
KEST_SSQ_JSON_RECORD(CutoutKey)
KEST_SSQ_JSON_RECORD(TexAnim)
KEST_SSQ_JSON_RECORD(StageSequence)

#undef KEST_SSQ_JSON_RECORD

}  // namespace kest::filetypes::ssq
