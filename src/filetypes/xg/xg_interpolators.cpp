// The six interpolator node types: one record shape and one property set, differing in what a
// key holds and in whether the keys address vertices through a target list.
#include "filetypes/xg/xg_nodes.hpp"

namespace kest::filetypes::xg {

namespace {

// Appends `count` values read one by one, reserving only what the bytes left could hold.
template <typename T, typename ReadOne>
void append_records(BinaryCursor& in, std::vector<T>& out, std::uint32_t count, std::uint64_t record_size,
                    ReadOne read_one) {
    // Whatever the reservation, the loop reads exactly `count` values.
    out.reserve(out.size() + in.reservable(count, record_size));
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(read_one());
}

// A repeated "targets" property: the vec3 interpolator appends, the vertex-addressing kinds
// replace their list.
enum class RepeatedTargets { append, replace };

// Reads one interpolator definition. `read_keys(keys)` reads the value of a "keys" property
// and appends what it holds. Only the record types with a target list have "targets".
template <typename Record, typename ReadKeys>
Record read_interpolator(BinaryCursor& in, std::string name, std::string_view node_type, ReadKeys read_keys,
                         RepeatedTargets repeated_targets = RepeatedTargets::replace) {
    // The error labels are built once per definition, before any property is read.
    const std::string type(node_type);
    const std::string type_label = type + " type";
    const std::string times_count_label = type + " times count";
    const std::string time_label = type + " time";
    Record record;
    record.name = std::move(name);
    read_properties(in, node_type, [&](std::string_view property) {
        if (property == "type") {
            // A repeated "type" property overwrites the earlier value.
            record.type = in.u32(type_label);
        } else if (property == "times") {
            const std::uint32_t count = in.u32(times_count_label);
            // Times are appended, so a repeated "times" property adds to the list.
            append_records(in, record.times, count, 4, [&] { return in.f32(time_label); });
        } else if (property == "keys") {
            read_keys(record.keys);
        } else if (property == "inputTime") {
            // The inputTime reference is read only to move past it and is not stored.
            read_reference(in, "input node", "input output");
        } else if (property == "targets") {
            // This is a compile-time check: record types without a targets member report "targets"
            // as unhandled, like any unknown property.
            if constexpr (requires { record.targets; }) {
                if (repeated_targets == RepeatedTargets::append) {
                    const std::uint32_t count = in.u32(type + " targets count");
                    const std::string target_label = type + " target";
                    // Append mode reads a count and then u32 entries, adding them after any
                    // targets already read.
                    append_records(in, record.targets, count, 4, [&] { return in.u32(target_label); });
                } else {
                    // Replace mode keeps only the list from the last "targets" property.
                    record.targets = read_u32_list(in, type + " targets");
                }
            } else {
                return false;
            }
        } else {
            return false;
        }
        return true;
    });
    return record;
}

// A key count, then per key its own element count and elements.
template <typename Element, typename ReadElement>
void read_key_lists(BinaryCursor& in, std::vector<std::vector<Element>>& keys, std::string_view key_count_label,
                    std::string_view element_count_label, std::uint64_t element_size, ReadElement read_element) {
    const std::uint32_t key_count = in.u32(key_count_label);
    // The reservation assumes 4 bytes per key, since each key holds at least its own count word.
    // Each key's elements are then read with `element_size`.
    append_records(in, keys, key_count, 4, [&] {
        const std::uint32_t count = in.u32(element_count_label);
        return in.read_records(count, element_size, read_element);
    });
}

math::Vec3 mirrored(math::Vec3 v) {
    // Only z is negated, matching how read_vertices mirrors positions and normals.
    v.z = -v.z;
    return v;
}

}  // namespace

XgVec3Interpolator read_vec3_interpolator(BinaryCursor& in, std::string name) {
    return read_interpolator<XgVec3Interpolator>(
        in, std::move(name), "xgVec3Interpolator",
        [&](std::vector<math::Vec3>& keys) {
            const std::uint32_t count = in.u32("xgVec3Interpolator keys count");
            // Vec3 keys are stored as read, 12 bytes each, and are not mirrored on z, unlike
            // vertex and normal keys.
            append_records(in, keys, count, 12, [&] { return read_vec3(in, "xgVec3Interpolator key"); });
        },
        RepeatedTargets::append);
}

XgQuatInterpolator read_quat_interpolator(BinaryCursor& in, std::string name) {
    return read_interpolator<XgQuatInterpolator>(
        in, std::move(name), "xgQuatInterpolator", [&](std::vector<math::Quat>& keys) {
            const std::uint32_t count = in.u32("xgQuatInterpolator keys count");
            append_records(in, keys, count, 16, [&] {
                // Quaternion keys are read in x, y, z, w order and kept without any sign change.
                const math::Vec4 q = read_vec4(in, "xgQuatInterpolator key");
                return math::Quat{q.x, q.y, q.z, q.w};
            });
        });
}

XgVertexInterpolator read_vertex_interpolator(BinaryCursor& in, std::string name) {
    return read_interpolator<XgVertexInterpolator>(
        in, std::move(name), "xgVertexInterpolator", [&](std::vector<std::vector<math::Vec3>>& keys) {
            read_key_lists(in, keys, "xgVertexInterpolator key count", "xgVertexInterpolator position count", 12,
                           [&] { return mirrored(read_vec3(in, "xgVertexInterpolator position")); });
        });
}

XgNormalInterpolator read_normal_interpolator(BinaryCursor& in, std::string name) {
    return read_interpolator<XgNormalInterpolator>(
        in, std::move(name), "xgNormalInterpolator", [&](std::vector<std::vector<math::Vec3>>& keys) {
            read_key_lists(in, keys, "xgNormalInterpolator key count", "xgNormalInterpolator normal count", 12,
                           [&] { return mirrored(read_vec3(in, "xgNormalInterpolator normal")); });
        });
}

XgTexCoordInterpolator read_texcoord_interpolator(BinaryCursor& in, std::string name) {
    return read_interpolator<XgTexCoordInterpolator>(
        in, std::move(name), "xgTexCoordInterpolator", [&](std::vector<std::vector<math::Vec2>>& keys) {
            // Texture coordinates are 8 bytes each and are not mirrored.
            read_key_lists(in, keys, "xgTexCoordInterpolator key count", "xgTexCoordInterpolator uv count", 8, [&] {
                math::Vec2 uv;
                uv.x = in.f32("xgTexCoordInterpolator u");
                uv.y = in.f32("xgTexCoordInterpolator v");
                return uv;
            });
        });
}

XgShapeInterpolator read_shape_interpolator(BinaryCursor& in, std::string name) {
    return read_interpolator<XgShapeInterpolator>(
        in, std::move(name), "xgShapeInterpolator", [&](std::vector<std::vector<XgVertex>>& keys) {
            // Each shape key is a whole vertex block with its own flags and count, so
            // read_vertices does the mirroring.
            const std::uint32_t count = in.u32("xgShapeInterpolator key count");
            // A vertex block is at least its flags and its count.
            append_records(in, keys, count, 8, [&] { return read_vertices(in); });
        });
}

}  // namespace kest::filetypes::xg
