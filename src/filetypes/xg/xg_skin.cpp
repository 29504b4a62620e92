// xgEnvelope and xgBone, which skin a geometry, and xgTime, which the scene does not keep.
#include "filetypes/xg/xg_nodes.hpp"

namespace kest::filetypes::xg {

namespace {

constexpr std::string_view input_matrix_prefix = "inputMatrix";

// "inputMatrix1" to "inputMatrix4" name slots 0 to 3; the bare name, and any other character
// after the prefix, name slot 0. Characters after the digit do not count.
std::size_t matrix_slot(std::string_view property) {
    if (property.size() > input_matrix_prefix.size()) {
        const char digit = property[input_matrix_prefix.size()];
        if (digit >= '1' && digit <= '4') return static_cast<std::size_t>(digit - '1');
    }
    return 0;
}

// The targets come as one flat list in which a value with the top bit set closes the group
// of the current envelope vertex.
void append_vertex_targets(BinaryCursor& in, std::vector<std::vector<std::uint32_t>>& groups) {
    const std::uint32_t count = in.u32("xgEnvelope targets count");
    std::vector<std::uint32_t> group;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t value = in.u32("xgEnvelope target");
        if (value & 0x80000000u) {
            groups.push_back(std::move(group));
            group.clear();
        } else {
            group.push_back(value);
        }
    }
    if (!group.empty()) groups.push_back(std::move(group));
}

}  // namespace

XgEnvelope read_envelope(BinaryCursor& in, std::string name) {
    XgEnvelope envelope;
    envelope.name = std::move(name);
    read_properties(in, "xgEnvelope", [&](std::string_view property) {
        if (property == "startVertex") {
            envelope.start_vertex = in.u32("xgEnvelope startVertex");
        } else if (property == "weights") {
            const std::uint32_t count = in.u32("xgEnvelope weights count");
            envelope.weights.reserve(envelope.weights.size() + in.reservable(count, 16));
            for (std::uint32_t i = 0; i < count; ++i) {
                math::Vec4 w;
                w.x = in.f32("xgEnvelope weight0");
                w.y = in.f32("xgEnvelope weight1");
                w.z = in.f32("xgEnvelope weight2");
                w.w = in.f32("xgEnvelope weight3");
                envelope.weights.push_back(w);
            }
        } else if (property == "vertexTargets") {
            append_vertex_targets(in, envelope.vertex_targets);
        } else if (property == "inputGeometry") {
            envelope.input_geometry = read_reference(in, "xgEnvelope input geometry", "xgEnvelope geometry output");
        } else if (property.starts_with(input_matrix_prefix)) {
            envelope.input_matrices[matrix_slot(property)] =
                read_reference(in, "xgEnvelope input matrix", "xgEnvelope matrix output");
        } else {
            return false;
        }
        return true;
    });
    return envelope;
}

XgBone read_bone(BinaryCursor& in, std::string name) {
    XgBone bone;
    bone.name = std::move(name);
    read_properties(in, "xgBone", [&](std::string_view property) {
        if (property == "restMatrix") {
            math::Mat4 rest;
            for (float& element : rest.m) element = in.f32("xgBone restMatrix");
            bone.rest_matrix = mirror_z(rest);
        } else if (property == "inputMatrix") {
            bone.input_matrix = read_reference(in, "xgBone input matrix", "xgBone matrix output");
        } else {
            return false;
        }
        return true;
    });
    return bone;
}

void read_time(BinaryCursor& in) {
    read_properties(in, "xgTime", [&](std::string_view property) {
        if (property != "numFrames" && property != "time") return false;
        in.u32("xgTime value");
        return true;
    });
}

}  // namespace kest::filetypes::xg
