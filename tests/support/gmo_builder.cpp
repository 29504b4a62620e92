/*
 * Encodes GMO chunk trees into bytes. encode_gmo_chunk recurses depth-first and appends each
 * parent's encoded children after its own name, args and data. build_gmo_file prefixes a 16-byte
 * file header. The attribute helpers make short chunks. gmo_vertex_array and gmo_curve make long
 * chunks whose args are four words. GmoVertexWriter assembles vertex payloads, aligning each field
 * relative to the start of its vertex. sample_gmo_model puts these together into one fixed model.
 */
#include "support/gmo_builder.hpp"

namespace kest::test {

namespace {

// A type with this bit set is encoded in the short form, with an 8-byte header and no name, args
// or children.
constexpr std::uint16_t short_chunk_bit = 0x8000;

void append(GmoBytes& out, const GmoBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

GmoBytes encode_gmo_chunk(const GmoChunkSpec& chunk) {
    ByteWriter out;
    // Short form: the type, a zero half-word and a size of 8 plus the data length. Any children in
    // the spec are ignored.
    if (chunk.type & short_chunk_bit) {
        out.u16(chunk.type).u16(0).u32(static_cast<std::uint32_t>(8 + chunk.data.size())).bytes(chunk.data);
        return out.take();
    }
    // Names are padded up to a multiple of 4 bytes: "hips" takes 4, "cloth" takes 8 and an empty
    // name takes 0.
    const std::size_t name_size = (chunk.name.size() + 3) / 4 * 4;
    GmoBytes children;
    for (const GmoChunkSpec& child : chunk.children) append(children, encode_gmo_chunk(child));
    // Long header is 16 bytes: type, name end, total size, data end and data start, all measured
    // from the chunk's start. For gmo_vertex_array("skin", ...) the name ends at 20, the data
    // starts at 36 after 16 bytes of args, and the size adds the data and children.
    const std::size_t name_end = 16 + name_size;
    const std::size_t data_start = name_end + chunk.args.size();
    const std::size_t data_end = data_start + chunk.data.size();
    const std::size_t size = data_end + children.size();
    out.u16(chunk.type).u16(static_cast<std::uint16_t>(name_end)).u32(static_cast<std::uint32_t>(size));
    out.u32(static_cast<std::uint32_t>(data_end)).u32(static_cast<std::uint32_t>(data_start));
    out.fixed_text(chunk.name, name_size).bytes(chunk.args).bytes(chunk.data).bytes(children);
    return out.take();
}

GmoBytes build_gmo_file(const GmoChunkSpec& root) {
    ByteWriter out;
    // The 12-byte magic field and a zero word make the 16-byte file header, followed by the root
    // chunk.
    out.fixed_text("OMG.00.1PSP", 12).u32(0).bytes(encode_gmo_chunk(root));
    return out.take();
}

GmoChunkSpec gmo_root_with_model(const std::string& name, std::vector<GmoChunkSpec> children) {
    // The root is type 2 holding one model chunk of type 3, which holds the caller's children.
    GmoChunkSpec model{.type = 3, .name = name, .children = std::move(children)};
    return GmoChunkSpec{.type = 2, .name = "root", .children = {std::move(model)}};
}

GmoBytes build_gmo_model(const std::string& name, std::vector<GmoChunkSpec> children) {
    return build_gmo_file(gmo_root_with_model(name, std::move(children)));
}

GmoBytes gmo_words(std::initializer_list<std::uint32_t> words) {
    ByteWriter out;
    for (const std::uint32_t word : words) out.u32(word);
    return out.take();
}

GmoBytes gmo_floats(std::initializer_list<float> values) {
    ByteWriter out;
    for (const float value : values) out.f32(value);
    return out.take();
}

GmoChunkSpec gmo_attribute(std::uint16_t type, GmoBytes payload) {
    return GmoChunkSpec{.type = type, .data = std::move(payload)};
}

GmoChunkSpec gmo_word_attribute(std::uint16_t type, std::initializer_list<std::uint32_t> words) {
    return gmo_attribute(type, gmo_words(words));
}

GmoChunkSpec gmo_float_attribute(std::uint16_t type, std::initializer_list<float> values) {
    return gmo_attribute(type, gmo_floats(values));
}

std::uint32_t GmoVertexFormat::word() const {
    // Bit positions: uv at 0, color at 2, normal at 5, position at 7, weights at 9, index at 11,
    // and weight_count-1 at 14. The sample format gives 2 + 96 + 384 + 512 + 4096 + 16384 =
    // 0x53E2.
    std::uint32_t w = uv | color << 2 | normal << 5 | position << 7 | weights << 9 | index << 11;
    if (weights != 0) w |= (weight_count - 1) << 14;
    return w;
}

GmoChunkSpec gmo_vertex_array(const std::string& name, std::uint32_t format, std::uint32_t vertex_count,
                              std::uint32_t morph_count, GmoBytes data) {
    // The four arg words are the format, the vertex count, the morph count and a zero.
    return GmoChunkSpec{
        .type = 7, .name = name, .args = gmo_words({format, vertex_count, morph_count, 0}), .data = std::move(data)};
}

GmoChunkSpec gmo_draw(std::uint32_t array_reference, std::uint32_t flags, std::uint32_t index_count, GmoBytes tail) {
    // The four header words come first, then the tail, which carries the index data, all in one
    // short 0x8066 attribute.
    GmoBytes payload = gmo_words({array_reference, flags, index_count, 0});
    append(payload, tail);
    return gmo_attribute(0x8066, std::move(payload));
}

GmoChunkSpec gmo_curve(const std::string& name, std::uint32_t format, std::uint32_t dimensions, std::uint32_t key_count,
                       GmoBytes keys) {
    return GmoChunkSpec{
        .type = 12, .name = name, .args = gmo_words({format, dimensions, key_count, 0}), .data = std::move(keys)};
}

GmoVertexWriter& GmoVertexWriter::vertex() {
    // Records where the current vertex begins, so that align pads relative to it rather than to
    // the whole payload.
    vertex_start_ = out_.size();
    return *this;
}

GmoVertexWriter& GmoVertexWriter::s8(int value) {
    // Only the low 8 bits are kept. s16 and u16 keep the low 16 bits in the same way.
    out_.u8(static_cast<std::uint8_t>(value));
    return *this;
}

GmoVertexWriter& GmoVertexWriter::u8(unsigned value) {
    out_.u8(static_cast<std::uint8_t>(value));
    return *this;
}

GmoVertexWriter& GmoVertexWriter::s16(int value) {
    out_.u16(static_cast<std::uint16_t>(value));
    return *this;
}

GmoVertexWriter& GmoVertexWriter::u16(unsigned value) {
    out_.u16(static_cast<std::uint16_t>(value));
    return *this;
}

GmoVertexWriter& GmoVertexWriter::f32(float value) {
    out_.f32(value);
    return *this;
}

GmoVertexWriter& GmoVertexWriter::align(std::size_t multiple) {
    while ((out_.size() - vertex_start_) % multiple != 0) out_.u8(0);
    return *this;
}

GmoBytes build_pak(const std::vector<GmoBytes>& gmo_files) {
    ByteWriter out;
    // A table of sizes followed by the files back to back, with no count or offsets. Two files of
    // 100 and 60 bytes give an 8-byte table, the first file at 8 and the second at 108.
    for (const GmoBytes& file : gmo_files) out.u32(static_cast<std::uint32_t>(file.size()));
    for (const GmoBytes& file : gmo_files) out.bytes(file);
    return out.take();
}

GmoChunkSpec sample_gmo_model() {
    const GmoVertexFormat format{.uv = 2, .normal = 3, .position = 3, .weights = 1, .index = 2, .weight_count = 2};
    GmoVertexWriter vertices;
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& corner : corners) {
        // Per vertex: two bytes, then two 16-bit UVs from the corner (1 becomes 32768), then
        // align(4) pads 6 bytes to 8. Six floats follow, so each vertex takes 32 bytes and the
        // four vertices take 128.
        vertices.vertex().u8(96).u8(32).align(2);
        vertices.u16(static_cast<unsigned>(corner[0] * 32768)).u16(static_cast<unsigned>(corner[1] * 32768));
        vertices.align(4).f32(0).f32(0).f32(1).f32(corner[0]).f32(corner[1]).f32(0);
    }
    // Four indices 0 to 3, appended to the draw attribute after its four header words.
    const GmoBytes strip = ByteWriter().u16(0).u16(1).u16(2).u16(3).take();
    return GmoChunkSpec{
        .type = 3,
        .name = "hero",
        .children = {
            GmoChunkSpec{.type = 4,
                         .name = "hips",
                         .children = {gmo_float_attribute(0x8048, {0, 1, 0})}},
            GmoChunkSpec{.type = 0x77, .name = "unknown"},
            GmoChunkSpec{.type = 5,
                         .name = "body",
                         .children = {gmo_vertex_array("skin", format.word(), 4, 1, vertices.take()),
                                      GmoChunkSpec{.type = 6,
                                                   .name = "cloth",
                                                   .children = {gmo_word_attribute(0x8061, {0x82001}),
                                                                gmo_word_attribute(0x8062, {2, 1, 0}),
                                                                gmo_draw(0x71000, 0x4, 4, strip)}}}},
            GmoChunkSpec{.type = 4,
                         .name = "spine",
                         .children = {gmo_word_attribute(0x8041, {0x41000}), gmo_word_attribute(0x804E, {0x51000}),
                                      gmo_word_attribute(0x8044, {2, 0x41000, 0x41001}),
                                      gmo_attribute(0x8045, ByteWriter().u32(2).bytes(gmo_floats({
                                          1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1,
                                          1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2, 0, 1})).take())}},
            GmoChunkSpec{.type = 8, .name = "matte", .children = {gmo_float_attribute(0x8082, {1, 1, 1, 1})}},
            GmoChunkSpec{.type = 8,
                         .name = "cloth",
                         .children = {gmo_float_attribute(0x8082, {0.5f, 0.5f, 0.5f, 1}),
                                      GmoChunkSpec{.type = 9,
                                                   .children = {gmo_word_attribute(0x8091, {0xA2000}),
                                                                gmo_word_attribute(0x8094, {0, 6, 7})}}}},
            GmoChunkSpec{.type = 10,
                         .name = "cloth_tex",
                         .children = {gmo_attribute(0x8012, {'c', 'l', 'o', 't', 'h', '.', 'b', 'm', 'p', 0, 0, 0}),
                                      gmo_attribute(0x8013, {2, 0, 0, 0, 'B', 'M'})}},
            GmoChunkSpec{.type = 10,
                         .name = "eye",
                         .children = {gmo_attribute(0x8012, {'e', 'y', 'e', 0})}},
            GmoChunkSpec{.type = 11,
                         .name = "idle",
                         .children = {gmo_float_attribute(0x80B1, {0, 30}),
                                      gmo_curve("spine_move", 0, 3, 2, gmo_floats({0, 0, 0, 0, 30, 0, 0.5f, 0})),
                                      gmo_curve("spine_turn", 0, 4, 1, gmo_floats({0, 0, 0, 0, 1})),
                                      gmo_word_attribute(0x80B3, {0x41001, 72, 0, 0xC0000}),
                                      gmo_word_attribute(0x80B3, {0x41001, 75, 0, 0xC0001})}},
            gmo_attribute(0x8099, {1, 2, 3, 4}),
        }};
}

}  // namespace kest::test
