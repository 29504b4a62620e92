#pragma once
// Builds GMO model files and PAK packages from the format's tables.
//
// A GMO file is the 12-byte magic "OMG.00.1PSP\0", four bytes nobody reads, then one root
// chunk. A chunk whose type has bit 15 clear is a full chunk:
//   +0 u16 type, +2 u16 name end N, +4 u32 size Z, +8 u32 data end L, +12 u32 data start H,
//   +16 name (N - 16 bytes), N argument area, H data, L children, Z end.
// A chunk whose type has bit 15 set is a short attribute chunk:
//   +0 u16 type, +2 u16 (not read), +4 u32 size Z, +8 payload (Z - 8 bytes).
// A PAK package is a table of u32 GMO sizes followed by the GMO files end to end.

#include "support/byte_writer.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kest::test {

using GmoBytes = std::vector<std::uint8_t>;

// The bytes of `a` followed by those of `b`.
inline GmoBytes concat(GmoBytes a, const GmoBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct GmoChunkSpec {
    std::uint16_t type = 0;
    std::string name;                    // full chunks: written with zero padding to a multiple of 4 bytes
    GmoBytes args;                       // full chunks: the argument area
    GmoBytes data;                       // full chunks: the data; short chunks: the payload
    std::vector<GmoChunkSpec> children;  // full chunks only
};

GmoBytes encode_gmo_chunk(const GmoChunkSpec& chunk);
// The magic, four bytes, then the chunk as the root.
GmoBytes build_gmo_file(const GmoChunkSpec& root);
// A whole file: a type 2 root holding a type 3 model chunk with these children.
GmoBytes build_gmo_model(const std::string& name, std::vector<GmoChunkSpec> children);
GmoChunkSpec gmo_root_with_model(const std::string& name, std::vector<GmoChunkSpec> children);

// Payload helpers: little-endian words and floats back to back.
GmoBytes gmo_words(std::initializer_list<std::uint32_t> words);
GmoBytes gmo_floats(std::initializer_list<float> values);

// Short attribute chunks.
GmoChunkSpec gmo_attribute(std::uint16_t type, GmoBytes payload);
GmoChunkSpec gmo_word_attribute(std::uint16_t type, std::initializer_list<std::uint32_t> words);
GmoChunkSpec gmo_float_attribute(std::uint16_t type, std::initializer_list<float> values);

// The vertex format word from its fields (each a 0 to 3 type code, the colour 0 to 7).
struct GmoVertexFormat {
    std::uint32_t uv = 0;
    std::uint32_t color = 0;
    std::uint32_t normal = 0;
    std::uint32_t position = 3;
    std::uint32_t weights = 0;
    std::uint32_t index = 0;
    std::uint32_t weight_count = 1;  // stored minus one in bits 14-16 when weights are present
    std::uint32_t word() const;
};

// A vertex array chunk (type 7): arguments format, vertex count, morph count, a zero word.
GmoChunkSpec gmo_vertex_array(const std::string& name, std::uint32_t format, std::uint32_t vertex_count,
                              std::uint32_t morph_count, GmoBytes data);
// A draw attribute (8066): array reference, flags, index count, a zero word, then `tail`
// (the start index of a sequential draw, or the index stream).
GmoChunkSpec gmo_draw(std::uint32_t array_reference, std::uint32_t flags, std::uint32_t index_count, GmoBytes tail);
// A curve chunk (type 12): arguments format, dimensions, key count, a zero word.
GmoChunkSpec gmo_curve(const std::string& name, std::uint32_t format, std::uint32_t dimensions, std::uint32_t key_count,
                       GmoBytes keys);

// Vertex bytes written field by field. Components align to their element size counted from
// the start of their vertex: call `vertex` before each one, then `align` pads with zeros.
class GmoVertexWriter {
public:
    GmoVertexWriter& vertex();
    GmoVertexWriter& s8(int value);
    GmoVertexWriter& u8(unsigned value);
    GmoVertexWriter& s16(int value);
    GmoVertexWriter& u16(unsigned value);
    GmoVertexWriter& f32(float value);
    GmoVertexWriter& align(std::size_t multiple);
    GmoBytes take() { return out_.take(); }

private:
    ByteWriter out_;
    std::size_t vertex_start_ = 0;
};

// A small skinned model chunk (type 3) as a converter would meet it: two bones, one part drawn
// by the second bone with a weighted, textured strip of 16-bit indices, two materials, a
// texture with its image and one without, and a motion that moves and turns the second bone.
// Chunks of different kinds are interleaved, and chunks of kinds no reader knows sit among them.
GmoChunkSpec sample_gmo_model();

// A package: the size table, then the files.
GmoBytes build_pak(const std::vector<GmoBytes>& gmo_files);

}  // namespace kest::test
