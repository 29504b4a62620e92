/*
 * Turns a format word into a vertex layout of component types, offsets and a stride, reads the
 * model's dequantisation records, and decodes vertex arrays. read_vertex_array checks the header
 * and the byte count, then picks the first usable position record and UV record. A VertexDecoder
 * then reads each vertex at data_offset + v × stride. It normalises weights to sum to one, scales
 * and offsets integer UVs and positions, unpacks colors to floats, and maps integer normals into
 * roughly −1 to 1. Only the first morph target's vertices are decoded, although the byte count
 * covers every morph.
 */
#include "filetypes/gmo/vertex_array.hpp"

#include "filetypes/gmo/reading.hpp"

#include <algorithm>

namespace kest::filetypes::gmo {

namespace {

// These masks match a record's mask against the format word's fields: 0x180 covers the position
// type bits (7–8) and 0x3 covers the UV type bits (0–1), the same bits vertex_layout reads.
constexpr std::uint32_t position_mask = 0x180;
constexpr std::uint32_t uv_mask = 0x3;
constexpr std::size_t position_values = 6;  // offset x, y, z, scale x, y, z
constexpr std::size_t uv_values = 4;        // offset u, v, scale u, v

std::uint32_t element_size(std::uint32_t type) {
    switch (type) {
        case component_type::int8: return 1;
        case component_type::int16: return 2;
        case component_type::float32: return 4;
        default: return 0;
    }
}

// Rounds up to a multiple: aligned(5, 4) = 8, aligned(8, 4) = 8.
std::uint32_t aligned(std::uint32_t offset, std::uint32_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

// The first record for `mask`, when it holds enough values to apply; a short one hides any
// later record with the same mask.
const GmoDequantization* find_record(const std::vector<GmoDequantization>& records, std::uint32_t mask,
                                     std::size_t needed) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const GmoDequantization& record) { return record.mask == mask; });
    // A position record needs 6 values and a UV record needs 4. With fewer, no dequantisation is
    // applied at all.
    if (found == records.end() || found->values.size() < needed) return nullptr;
    return &*found;
}

// Small integers span their type's range: 8-bit by 128 (unsigned) or 127 (signed), 16-bit by
// 32768 or 32767. Floats are taken as stored.
float normalised(float value, std::uint32_t type, bool is_signed) {
    switch (type) {
        case component_type::int8: return value / (is_signed ? 127.0f : 128.0f);
        case component_type::int16: return value / (is_signed ? 32767.0f : 32768.0f);
        default: return value;
    }
}

// Holds a reference to the layout and pointers into the records vector, so it must not outlive
// either; read_vertex_array keeps it local.
struct VertexDecoder {
    ByteSpan bytes;
    const GmoVertexLayout& layout;
    const GmoDequantization* position_record;
    const GmoDequantization* uv_record;

    float read(std::uint64_t offset, std::uint32_t type, bool is_signed, std::string_view label) const {
        return normalised(read_vertex_component(bytes, offset, type, is_signed, label), type, is_signed);
    }
    // A record holds an offset per axis, then a scale per axis. Only integer components are
    // dequantised: floats are stored in model units.
    float dequantised(float value, std::uint32_t type, const GmoDequantization* record, std::size_t axis,
                      std::size_t axes) const {
        if (record == nullptr || type == component_type::float32) return value;
        // The scale sits at values[axes + axis] and the offset at values[axis]. For position y
        // this is values[4] × v + values[1]; a normalised 0.5 with scale 10 and offset 2 gives 7.
        return value * record->values[axes + axis] + record->values[axis];
    }

    GmoVertex vertex(std::uint64_t start) const {
        GmoVertex v;
        // Negative weights are clamped to zero, then all weights are divided by their sum. For
        // example, 8-bit 32 and 96 become 0.25 and 0.75. A sum of 1e-6 or less leaves the weights
        // as read, which avoids dividing by zero.
        if (layout.weight_type != component_type::none) {
            const std::uint32_t size = element_size(layout.weight_type);
            float sum = 0.0f;
            for (std::uint32_t i = 0; i < layout.weight_count; ++i) {
                const float w =
                    read(start + layout.weights_offset + i * size, layout.weight_type, false, "vertex weight");
                v.weights[i] = std::max(w, 0.0f);
                sum += v.weights[i];
            }
            if (sum > 1e-6f) {
                for (std::uint32_t i = 0; i < layout.weight_count; ++i) v.weights[i] /= sum;
            }
            v.weight_count = layout.weight_count;
        }
        if (layout.uv_type != component_type::none) {
            const std::uint32_t size = element_size(layout.uv_type);
            const float u = read(start + layout.uv_offset, layout.uv_type, false, "texture coordinate u");
            const float t = read(start + layout.uv_offset + size, layout.uv_type, false, "texture coordinate v");
            v.uv = {dequantised(u, layout.uv_type, uv_record, 0, 2), dequantised(t, layout.uv_type, uv_record, 1, 2)};
            v.has_uv = true;
        }
        if (layout.color_format != 0) {
            v.color = read_vertex_color(bytes, start + layout.color_offset, layout.color_format);
            v.has_color = true;
        }
        if (layout.normal_type != component_type::none) {
            const std::uint32_t size = element_size(layout.normal_type);
            const std::uint64_t at = start + layout.normal_offset;
            // Normals are read as signed and normalised but never dequantised.
            v.normal = {read(at, layout.normal_type, true, "normal x"),
                        read(at + size, layout.normal_type, true, "normal y"),
                        read(at + 2 * size, layout.normal_type, true, "normal z")};
            v.has_normal = true;
        }
        // Position is decoded unconditionally; read_vertex_array has already rejected a layout
        // without one.
        const std::uint32_t size = element_size(layout.position_type);
        const std::uint64_t at = start + layout.position_offset;
        const std::uint32_t type = layout.position_type;
        v.position = {dequantised(read(at, type, true, "position x"), type, position_record, 0, 3),
                      dequantised(read(at + size, type, true, "position y"), type, position_record, 1, 3),
                      dequantised(read(at + 2 * size, type, true, "position z"), type, position_record, 2, 3)};
        return v;
    }
};

}  // namespace

// Worked layout: 2 one-byte weights give offset 2. A 16-bit UV aligns to 2 and stays at 2, then
// ends at 6. A float position aligns to 8 and ends at 20, so the stride is 20.
GmoVertexLayout vertex_layout(std::uint32_t format) {
    GmoVertexLayout layout;
    layout.uv_type = format & 3;
    const std::uint32_t color = (format >> 2) & 7;
    // A color field below rgb565 counts as no color and takes no bytes.
    layout.color_format = color >= color_format::rgb565 ? color : 0;
    layout.normal_type = (format >> 5) & 3;
    layout.position_type = (format >> 7) & 3;
    layout.weight_type = (format >> 9) & 3;
    // Bits 14–16 give 1 to 8 weights, but only when a weight type is present.
    layout.weight_count = layout.weight_type != component_type::none ? ((format >> 14) & 7) + 1 : 0;

    // Each component starts at the next multiple of its element size; the stride ends right
    // after the position, without rounding up to the largest alignment.
    std::uint32_t offset = layout.weight_count * element_size(layout.weight_type);
    if (layout.uv_type != component_type::none) {
        layout.uv_offset = offset = aligned(offset, element_size(layout.uv_type));
        offset += 2 * element_size(layout.uv_type);
    }
    if (layout.color_format != 0) {
        const std::uint32_t size = layout.color_format == color_format::rgba8888 ? 4 : 2;
        layout.color_offset = offset = aligned(offset, size);
        offset += size;
    }
    if (layout.normal_type != component_type::none) {
        layout.normal_offset = offset = aligned(offset, element_size(layout.normal_type));
        offset += 3 * element_size(layout.normal_type);
    }
    if (layout.position_type != component_type::none) {
        layout.position_offset = offset = aligned(offset, element_size(layout.position_type));
        offset += 3 * element_size(layout.position_type);
    }
    layout.stride = offset;
    return layout;
}

std::vector<GmoDequantization> read_dequantization(ByteSpan bytes, const GmoChunk& model) {
    std::vector<GmoDequantization> records;
    for (const GmoChunk* chunk : find_child_chunks(model, chunk_type::dequantization)) {
        // Payloads shorter than 4 bytes or not a multiple of 4 are skipped. The rest give a mask
        // followed by (length − 4) / 4 floats, for example 28 bytes give a mask and 6 values.
        if (chunk->data_length <= 3 || chunk->data_length % 4 != 0) continue;
        BinaryCursor in = gmo_cursor_at(bytes, chunk->data_offset, "dequantization mask");
        GmoDequantization record;
        record.mask = in.u32("dequantization mask");
        record.values =
            in.read_records((chunk->data_length - 4) / 4, 4, [&] { return in.f32("dequantization value"); });
        records.push_back(std::move(record));
    }
    return records;
}

GmoVertexArray read_vertex_array(ByteSpan bytes, const GmoChunk& chunk,
                                 const std::vector<GmoDequantization>& dequantization) {
    if (chunk.args_length < 16) throw DecodeError("GMO vertex array header is too small");
    BinaryCursor in = gmo_cursor_at(bytes, chunk.args_offset, "vertex type");
    GmoVertexArray array;
    array.name = chunk.name;
    array.format = in.u32("vertex type");
    array.vertex_count = in.u32("vertex count");
    // A morph count of zero is read as one, so stored_vertices is not zeroed by it.
    array.morph_count = std::max(in.u32("morph count"), 1u);

    const GmoVertexLayout layout = vertex_layout(array.format);
    if (layout.position_type == component_type::none) throw DecodeError("GMO vertex array has no position format");
    array.stride = layout.stride;
    // Bits 11–12 give the index width that read_draw uses for this array's draws.
    array.index_format = (array.format >> 11) & 3;

    // Every morph target is stored, so the data holds count x morphs x stride bytes, padded by
    // at most three. The product is formed in 64 bits and compared by division first: stored
    // counts are free to be as large as a u32 allows.
    const std::uint64_t stored_vertices = std::uint64_t{array.vertex_count} * array.morph_count;
    // Accepts stored × stride ≤ length < stored × stride + 4. For example, 10 vertices with 2
    // morphs and stride 12 accept 240 to 243 bytes. Once the division test passes, the later
    // multiplication cannot exceed the length, so it cannot overflow.
    if (stored_vertices == 0 || stored_vertices > chunk.data_length / layout.stride ||
        chunk.data_length >= stored_vertices * layout.stride + 4) {
        throw DecodeError("GMO vertex array has an invalid byte count: " + chunk.name);
    }

    const VertexDecoder decoder{bytes, layout, find_record(dequantization, position_mask, position_values),
                                find_record(dequantization, uv_mask, uv_values)};
    array.vertices.reserve(array.vertex_count);
    for (std::uint32_t v = 0; v < array.vertex_count; ++v) {
        // The offset is formed in 64 bits, so a large count times the stride does not wrap.
        array.vertices.push_back(decoder.vertex(chunk.data_offset + std::uint64_t{v} * layout.stride));
    }
    return array;
}

float read_vertex_component(ByteSpan bytes, std::uint64_t offset, std::uint32_t type, bool is_signed,
                            std::string_view label) {
    // Each component gets a fresh cursor at its own offset, so a read past the file's end fails
    // with this component's label.
    BinaryCursor in = gmo_cursor_at(bytes, offset, label);
    switch (type) {
        case component_type::int8: return is_signed ? float(in.i8(label)) : float(in.u8(label));
        case component_type::int16: return is_signed ? float(in.i16(label)) : float(in.u16(label));
        case component_type::float32: return in.f32(label);
        // An unknown component type reads as zero without touching the file.
        default: return 0.0f;
    }
}

math::Vec4 read_vertex_color(ByteSpan bytes, std::uint64_t offset, std::uint32_t format) {
    const auto field = [](std::uint32_t value, int shift, std::uint32_t max) {
        // Masks the field and divides by its maximum: a 5-bit 31 gives 1.0 and a 5-bit 16 gives
        // about 0.516.
        return static_cast<float>((value >> shift) & max) / static_cast<float>(max);
    };
    switch (format) {
        case color_format::rgb565: {
            const std::uint32_t c = gmo_cursor_at(bytes, offset, "RGB565 color").u16("RGB565 color");
            // Red is in the low bits, and alpha is always 1.
            return {field(c, 0, 31), field(c, 5, 63), field(c, 11, 31), 1.0f};
        }
        case color_format::rgba5551: {
            const std::uint32_t c = gmo_cursor_at(bytes, offset, "RGBA5551 color").u16("RGBA5551 color");
            return {field(c, 0, 31), field(c, 5, 31), field(c, 10, 31), field(c, 15, 1)};
        }
        case color_format::rgba4444: {
            const std::uint32_t c = gmo_cursor_at(bytes, offset, "RGBA4444 color").u16("RGBA4444 color");
            return {field(c, 0, 15), field(c, 4, 15), field(c, 8, 15), field(c, 12, 15)};
        }
        case color_format::rgba8888: {
            BinaryCursor in = gmo_cursor_at(bytes, offset, "RGBA8888 red");
            const float r = field(in.u8("RGBA8888 red"), 0, 255);
            const float g = field(in.u8("RGBA8888 green"), 0, 255);
            const float b = field(in.u8("RGBA8888 blue"), 0, 255);
            return {r, g, b, field(in.u8("RGBA8888 alpha"), 0, 255)};
        }
        // Any other format decodes as opaque black.
        default: return {0.0f, 0.0f, 0.0f, 1.0f};
    }
}

}  // namespace kest::filetypes::gmo
