#include "filetypes/gmo/part.hpp"

#include "filetypes/gmo/reading.hpp"
#include "filetypes/gmo/vertex_array.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace kest::filetypes::gmo {

namespace {

constexpr std::uint32_t draw_header_size = 16;

std::int32_t read_mesh_material(ByteSpan bytes, const GmoChunk& mesh) {
    const GmoChunk* chunk = first_child_chunk(mesh, chunk_type::mesh_material);
    if (chunk == nullptr || chunk->data_length < 4) return -1;
    return reference_position(gmo_cursor_at(bytes, chunk->data_offset, "material reference").u32("material reference"),
                              Reference::material);
}

// A palette whose count does not fit its payload is left empty rather than failing the model.
std::vector<std::uint32_t> read_bone_palette(ByteSpan bytes, const GmoChunk& mesh) {
    const GmoChunk* chunk = first_child_chunk(mesh, chunk_type::mesh_bone_palette);
    if (chunk == nullptr || chunk->data_length <= 3) return {};
    BinaryCursor in = gmo_cursor_at(bytes, chunk->data_offset, "bone palette count");
    const std::uint32_t count = in.u32("bone palette count");
    if (chunk->data_length < 4 + 4 * std::uint64_t{count}) return {};
    return in.read_records(count, 4, [&] { return in.u32("bone palette index"); });
}

GmoMesh read_mesh(ByteSpan bytes, const GmoChunk& chunk, const std::vector<GmoVertexArray>& vertex_arrays,
                  DrawIndexBudget& budget) {
    GmoMesh mesh;
    mesh.name = chunk.name;
    mesh.material = read_mesh_material(bytes, chunk);
    mesh.bone_palette = read_bone_palette(bytes, chunk);
    for (const GmoChunk* chunk_of_draw : find_child_chunks(chunk, chunk_type::mesh_draw)) {
        mesh.draws.push_back(read_draw(bytes, *chunk_of_draw, vertex_arrays, budget));
    }
    return mesh;
}

}  // namespace

// Every index a model's draws name is paid for with bytes of its file. A stored index takes at
// least one byte of its stream. A sequential run stores only its start, but the vertices it
// draws are stored in its array at three bytes or more each (an 8-bit position alone), and a
// model draws each vertex once, or a few times where a second pass (an outline, a shadow)
// goes over the same geometry: its runs name about one index per three bytes of vertex data.
// So a model from a disc names fewer indices than its file has bytes, whatever the file's
// size; a disc's size (at most 1.8 GB on a dual-layer UMD) only caps how large that is.
// Nothing in the format enforces it, though: a run costs its draw 28 bytes whatever its count,
// so 1.6 MB of runs over one large array name about 13 GB of indices. Four indices per byte
// leave every vertex a dozen runs over it, and keep the indices of any file, genuine or
// crafted, within sixteen times its size.
std::uint64_t max_gmo_draw_indices(std::uint64_t file_size) {
    constexpr std::uint64_t indices_per_byte = 4;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return file_size > most / indices_per_byte ? most : file_size * indices_per_byte;
}

void DrawIndexBudget::take(std::uint64_t count) {
    if (count > remaining_) throw DecodeError("GMO draws name more indices than the file's size allows");
    remaining_ -= count;
}

GmoDraw read_draw(ByteSpan bytes, const GmoChunk& chunk, const std::vector<GmoVertexArray>& vertex_arrays,
                  DrawIndexBudget& budget) {
    if (chunk.data_length < draw_header_size) throw DecodeError("GMO draw attribute is too small");
    BinaryCursor in = gmo_cursor_at(bytes, chunk.data_offset, "draw array reference");
    GmoDraw draw;
    draw.array = reference_position(in.u32("draw array reference"), Reference::vertex_array);
    draw.flags = in.u32("draw flags");
    draw.primitive = draw.flags & 0xFF;
    const std::uint32_t count = in.u32("draw index count");
    if (draw.array < 0 || static_cast<std::size_t>(draw.array) >= vertex_arrays.size()) {
        throw DecodeError("GMO draw references an invalid vertex array");
    }
    const GmoVertexArray& array = vertex_arrays[static_cast<std::size_t>(draw.array)];

    if (draw.flags & sequential_draw_flag) {
        if (chunk.data_length < draw_header_size + 4) {
            throw DecodeError("Sequential GMO draw is missing its start index");
        }
        const std::uint32_t start =
            in.at(chunk.data_offset + draw_header_size, "draw start index").u32("draw start index");
        // The stored count is not bounded by anything in the file, and a 20-byte draw could
        // name billions of vertices. A run of consecutive indices longer than its array must
        // name vertices that do not exist, so it is cut at the array's length; the indices
        // themselves stay as the file gives them (a run may start past the last vertex).
        const std::uint32_t used = std::min(count, array.vertex_count);
        budget.take(used);
        draw.indices.resize(used);
        for (std::uint32_t k = 0; k < used; ++k) draw.indices[k] = start + k;
        return draw;
    }

    static constexpr std::uint32_t widths[] = {0, 1, 2, 4};
    const std::uint32_t width = widths[array.index_format];
    if (width == 0 || chunk.data_length < draw_header_size + std::uint64_t{count} * width) {
        throw DecodeError("GMO draw has an unsupported or truncated index stream");
    }
    budget.take(count);
    in.seek(chunk.data_offset + draw_header_size, "draw indices");
    switch (width) {
        case 1:
            draw.indices = in.read_records(count, 1, [&]() -> std::uint32_t { return in.u8("8-bit index"); });
            break;
        case 2:
            draw.indices = in.read_records(count, 2, [&]() -> std::uint32_t { return in.u16("16-bit index"); });
            break;
        default: draw.indices = in.read_records(count, 4, [&] { return in.u32("32-bit index"); }); break;
    }
    return draw;
}

GmoPart read_part(ByteSpan bytes, const GmoChunk& chunk, const std::vector<GmoDequantization>& dequantization,
                  DrawIndexBudget& budget) {
    GmoPart part;
    part.name = chunk.name;
    for (const GmoChunk* array : find_child_chunks(chunk, chunk_type::vertex_array)) {
        part.vertex_arrays.push_back(read_vertex_array(bytes, *array, dequantization));
    }
    for (const GmoChunk* mesh : find_child_chunks(chunk, chunk_type::mesh)) {
        part.meshes.push_back(read_mesh(bytes, *mesh, part.vertex_arrays, budget));
    }
    return part;
}

}  // namespace kest::filetypes::gmo
