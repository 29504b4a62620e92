// Vertex blocks, xgBgGeometry and xgDagMesh, and the triangle lists a mesh builds from its
// fans, strips and lists.
#include "filetypes/xg/xg_nodes.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace kest::filetypes::xg {

namespace {

// Flag bits of a vertex block's flags word. Each set bit adds one field to every vertex record:
// position 16 bytes (x, y, z and a w that is skipped), normal 12, colour 16, uv 8.
constexpr std::uint32_t has_position = 1;
constexpr std::uint32_t has_normal = 2;
constexpr std::uint32_t has_color = 4;
constexpr std::uint32_t has_uv = 8;
enum class PrimitiveKind { fan, strip, list };

// Links each primitive kind to the names of its count and data properties in xgDagMesh. Index k in
// primitive_properties is also the index into MeshPrimitives counts and data in read_dag_mesh and
// build_sequential_triangles, so the order fan, strip, list must stay the same in both.
struct PrimitiveProperties {
    PrimitiveKind kind;
    std::string_view count_property;
    std::string_view data_property;
    std::string_view count_label;
};

constexpr std::array<PrimitiveProperties, 3> primitive_properties{{
    {PrimitiveKind::fan, "triFanCount", "triFanData", "xgDagMesh fan count"},
    {PrimitiveKind::strip, "triStripCount", "triStripData", "xgDagMesh strip count"},
    {PrimitiveKind::list, "triListCount", "triListData", "xgDagMesh list count"},
}};

// Reads a u32 word count, then that many u32 words at 4 bytes each.
std::vector<std::uint32_t> read_primitive_data(BinaryCursor& in) {
    const std::uint32_t count = in.u32("primitive data size");
    return in.read_records(count, 4, [&] { return in.u32("primitive data"); });
}

void append_triangle(std::vector<std::uint32_t>& out, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
}

// Every other triangle of a strip is turned round so all face the same way; triangles that
// repeat an index are the strip's joins and draw nothing, but still count for the turning.
void append_strip_triangles(std::vector<std::uint32_t>& out, std::span<const std::uint32_t> r) {
    // Writing the bound as k + 2 < size avoids unsigned underflow on runs of 0 or 1 index. For the
    // strip 0,1,2,3: k = 0 gives (0,1,2) and k = 1 gives (2,1,3).
    for (std::size_t k = 0; k + 2 < r.size(); ++k) {
        // Skipping a degenerate triangle still advances k, so the parity that decides the turning
        // stays tied to the position in the strip.
        if (r[k] == r[k + 1] || r[k] == r[k + 2] || r[k + 1] == r[k + 2]) continue;
        if (k % 2 == 0) {
            append_triangle(out, r[k], r[k + 1], r[k + 2]);
        } else {
            append_triangle(out, r[k + 1], r[k], r[k + 2]);
        }
    }
}

void append_run(std::vector<std::uint32_t>& out, std::span<const std::uint32_t> r, PrimitiveKind kind) {
    switch (kind) {
    case PrimitiveKind::fan:
        // A fan pairs r[0] with each adjacent pair after it, so 5 indices give 3 triangles. Fewer
        // than 3 indices give none.
        for (std::size_t k = 1; k + 1 < r.size(); ++k) append_triangle(out, r[0], r[k], r[k + 1]);
        break;
    case PrimitiveKind::strip:
        append_strip_triangles(out, r);
        break;
    case PrimitiveKind::list:
        // Indices are taken three at a time. One or two trailing indices are dropped.
        for (std::size_t k = 0; k + 2 < r.size(); k += 3) append_triangle(out, r[k], r[k + 1], r[k + 2]);
        break;
    }
}

// Records {n, then n indices}; a record that claims more indices than remain is clipped.
void append_indexed_primitives(std::vector<std::uint32_t>& out, std::span<const std::uint32_t> data,
                               std::uint32_t count, PrimitiveKind kind) {
    std::size_t at = 0;
    // Stops after `count` records or when the data runs out, whichever comes first. For example,
    // {3,a,b,c,2,d,e} with count 2 gives the runs [a,b,c] and [d,e].
    for (std::uint32_t i = 0; i < count && at < data.size(); ++i) {
        // `left` counts the words after this record's length word. A length of 10 with 2 words
        // left is clipped to 2, and the walk then ends.
        const std::size_t left = data.size() - at - 1;
        const std::size_t n = std::min<std::size_t>(data[at], left);
        append_run(out, data.subspan(at + 1, n), kind);
        at += 1 + n;
    }
}

// {first, length 0, length 1, ...}: primitive i covers the vertices that follow those of
// primitive i - 1 (indices wrap as u32). Primitives whose length is missing are empty, so the
// walk stops with the data whatever the count says. The primitives of one list cover
// consecutive vertices of one geometry, so together they cover no more than `most_vertices`.
void append_sequential_primitives(std::vector<std::uint32_t>& out, std::span<const std::uint32_t> data,
                                  std::uint32_t count, PrimitiveKind kind, std::uint64_t most_vertices) {
    if (data.empty()) return;
    // One primitive per length word after `first`, capped by the count.
    const std::size_t primitives = std::min<std::size_t>(count, data.size() - 1);
    // For example, data {10, 3, 4} with count 2 gives the strip or fan run 10,11,12 and then the
    // run 13,14,15,16.
    std::uint32_t start = data[0];
    std::uint64_t covered = 0;
    std::vector<std::uint32_t> run;
    for (std::size_t i = 0; i < primitives; ++i) {
        const std::uint32_t length = data[i + 1];
        // `covered` is 64-bit, so adding u32 lengths cannot wrap. The bound applies to each call,
        // that is, to the lists of one kind.
        covered += length;
        if (covered > most_vertices) {
            throw DecodeError("XG sequential primitives cover more vertices than any vertex list of the file");
        }
        // A single buffer is reused for every primitive and refilled with consecutive indices.
        run.resize(length);
        for (std::uint32_t k = 0; k < length; ++k) run[k] = start + k;
        append_run(out, run, kind);
        start += length;
    }
}

}  // namespace

std::vector<XgVertex> read_vertices(BinaryCursor& in) {
    const std::uint32_t flags = in.u32("vertex flags");
    const std::uint32_t count = in.u32("vertex count");
    // A block whose flags set none of the four bits is accepted only when it is empty.
    if ((flags & (has_position | has_normal | has_color | has_uv)) == 0 && count != 0) {
        in.fail("XG geometry has vertices but no recognized vertex fields");
    }
    // For example, position plus uv gives 16 + 8 = 24 bytes per record.
    const std::uint64_t record_size = ((flags & has_position) ? 16 : 0) + ((flags & has_normal) ? 12 : 0) +
                                      ((flags & has_color) ? 16 : 0) + ((flags & has_uv) ? 8 : 0);
    return in.read_records(count, record_size, [&] {
        XgVertex v;
        if (flags & has_position) {
            v.position.x = in.f32("vertex x");
            v.position.y = in.f32("vertex y");
            // The z of each position is negated to mirror the disc's frame. The w word is read
            // only to move the cursor past it.
            v.position.z = -in.f32("vertex z");
            in.f32("vertex w reserved");
        }
        if (flags & has_normal) {
            v.normal.x = in.f32("normal x");
            v.normal.y = in.f32("normal y");
            // Normals are mirrored in the same way. Colours and uvs are kept as read.
            v.normal.z = -in.f32("normal z");
        }
        if (flags & has_color) {
            v.color.x = in.f32("color r");
            v.color.y = in.f32("color g");
            v.color.z = in.f32("color b");
            v.color.w = in.f32("color a");
        }
        if (flags & has_uv) {
            v.uv.x = in.f32("uv s");
            v.uv.y = in.f32("uv t");
            v.has_uv = true;
        }
        return v;
    });
}

XgBgGeometry read_bg_geometry(BinaryCursor& in, std::string name) {
    XgBgGeometry geometry;
    geometry.name = std::move(name);
    read_properties(in, "xgBgGeometry", [&](std::string_view property) {
        if (property == "density") {
            // The density is read and discarded so the cursor moves past it.
            in.u32("xgBgGeometry density");
        } else if (property == "vertices") {
            geometry.vertices = read_vertices(in);
        } else if (property == "inputGeometry") {
            // Each inputGeometry property appends one more reference, so repeats add up.
            geometry.input_geometries.push_back(read_reference(in, "xgBgGeometry input", "xgBgGeometry output"));
        } else {
            return false;
        }
        return true;
    });
    return geometry;
}

XgDagMesh read_dag_mesh(BinaryCursor& in, std::string name, MeshPrimitives& sequential) {
    XgDagMesh mesh;
    mesh.name = std::move(name);
    MeshPrimitives primitives;
    read_properties(in, "xgDagMesh", [&](std::string_view property) {
        if (property == "primType") {
            mesh.prim_type = in.u32("xgDagMesh primType");
        } else if (property == "primCount") {
            // primCount and primData are read and discarded. Triangles come only from the fan,
            // strip and list properties.
            in.u32("xgDagMesh primCount");
        } else if (property == "primData") {
            read_primitive_data(in);
        } else if (property == "cullFunc") {
            mesh.cull_func = in.u32("xgDagMesh cullFunc");
        } else if (property == "inputGeometry") {
            mesh.input_geometry = read_reference(in, "xgDagMesh geometry", "xgDagMesh geometry output");
        } else if (property == "inputMaterial") {
            mesh.input_material = read_reference(in, "xgDagMesh material", "xgDagMesh material output");
        } else {
            for (std::size_t k = 0; k < primitive_properties.size(); ++k) {
                if (property == primitive_properties[k].count_property) {
                    // A repeated count or data property overwrites the earlier one for that kind.
                    primitives.counts[k] = in.u32(primitive_properties[k].count_label);
                    return true;
                }
                if (property == primitive_properties[k].data_property) {
                    primitives.data[k] = read_primitive_data(in);
                    return true;
                }
            }
            // Returning false reports that the property is not handled here.
            return false;
        }
        return true;
    });

    // Sequential primitives are not built here. mesh.triangles stays empty, and the counts and
    // data are moved out to the caller for build_sequential_triangles, which also needs a vertex
    // bound. `sequential` is written only in this case.
    if (mesh.prim_type == sequential_prim_type) {
        sequential = std::move(primitives);
        return mesh;
    }
    for (std::size_t k = 0; k < primitive_properties.size(); ++k) {
        // Indexed triangles are appended in the order fan, then strip, then list.
        append_indexed_primitives(mesh.triangles, primitives.data[k], primitives.counts[k], primitive_properties[k].kind);
    }
    return mesh;
}

void build_sequential_triangles(XgDagMesh& mesh, const MeshPrimitives& sequential, std::uint64_t most_vertices) {
    for (std::size_t k = 0; k < primitive_properties.size(); ++k) {
        // Each kind is checked against `most_vertices` separately. A kind whose lengths go past
        // the bound throws DecodeError, and any triangles already appended to the mesh stay there.
        append_sequential_primitives(mesh.triangles, sequential.data[k], sequential.counts[k],
                                     primitive_properties[k].kind, most_vertices);
    }
}

}  // namespace kest::filetypes::xg
