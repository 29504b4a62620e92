#pragma once
// Builds XG scene-graph files from the format's tables: the header "XGBv1.00", then nodes of
// (type, name, marker) strings, a definition's properties as name strings each followed by its
// value, "}" closing the node; a "dag" node type ends the file with the dag section. Strings
// carry a one-byte length and no terminator; numbers are little-endian u32 and f32. Values are
// given as the file stores them (z not yet mirrored).

#include "support/byte_writer.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kest::test {

// Flag bits of a vertex block: which parts each vertex record carries, in this order.
inline constexpr std::uint32_t xg_position = 1;  // x, y, z, w
inline constexpr std::uint32_t xg_normal = 2;    // x, y, z
inline constexpr std::uint32_t xg_color = 4;     // r, g, b, a
inline constexpr std::uint32_t xg_uv = 8;        // s, t

// One vertex record; only the parts the block's flags select are written.
struct XgVertexSpec {
    std::array<float, 4> position{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 3> normal{0.0f, 1.0f, 0.0f};
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 2> uv{0.0f, 0.0f};
};

struct XgDagEntrySpec {
    std::string name;
    std::vector<std::string> children;
};

class XgBuilder {
public:
    XgBuilder() { out_.text("XGBv1.00"); }

    // A string as the format stores it. Longer than 255 bytes cannot be stored.
    XgBuilder& str(std::string_view text) {
        out_.u8(static_cast<std::uint8_t>(text.size())).text(text);
        return *this;
    }
    XgBuilder& u32(std::uint32_t value) {
        out_.u32(value);
        return *this;
    }
    XgBuilder& f32(float value) {
        out_.f32(value);
        return *this;
    }
    XgBuilder& floats(std::initializer_list<float> values) {
        for (const float v : values) out_.f32(v);
        return *this;
    }
    XgBuilder& raw(std::initializer_list<std::uint8_t> bytes) {
        for (const std::uint8_t b : bytes) out_.u8(b);
        return *this;
    }

    // "<type> <name> ;": a declaration, skipped by readers.
    XgBuilder& declare(std::string_view type, std::string_view name) { return str(type).str(name).str(";"); }
    // "<type> <name> {": a definition; its properties follow, then end().
    XgBuilder& define(std::string_view type, std::string_view name) { return str(type).str(name).str("{"); }
    XgBuilder& prop(std::string_view name) { return str(name); }
    XgBuilder& end() { return str("}"); }

    // A reference: the node's name, then the name of one of its outputs.
    XgBuilder& ref(std::string_view node, std::string_view output = "output") { return str(node).str(output); }

    // A u32 count, then the values.
    XgBuilder& u32_list(const std::vector<std::uint32_t>& values) {
        u32(static_cast<std::uint32_t>(values.size()));
        for (const std::uint32_t v : values) u32(v);
        return *this;
    }
    XgBuilder& f32_list(const std::vector<float>& values) {
        u32(static_cast<std::uint32_t>(values.size()));
        for (const float v : values) f32(v);
        return *this;
    }

    // A vertex block: flags, count, then each record's selected parts.
    XgBuilder& vertices(std::uint32_t flags, const std::vector<XgVertexSpec>& records) {
        u32(flags).u32(static_cast<std::uint32_t>(records.size()));
        for (const XgVertexSpec& v : records) {
            if (flags & xg_position) floats({v.position[0], v.position[1], v.position[2], v.position[3]});
            if (flags & xg_normal) floats({v.normal[0], v.normal[1], v.normal[2]});
            if (flags & xg_color) floats({v.color[0], v.color[1], v.color[2], v.color[3]});
            if (flags & xg_uv) floats({v.uv[0], v.uv[1]});
        }
        return *this;
    }

    // The "dag" node type and the section; reading stops after it.
    XgBuilder& dag(const std::vector<XgDagEntrySpec>& entries) {
        str("dag").str("{");
        for (const XgDagEntrySpec& entry : entries) {
            str(entry.name).str("[");
            for (const std::string& child : entry.children) str(child);
            str("]");
        }
        return str("}");
    }

    std::size_t size() const { return out_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return out_.data(); }
    std::vector<std::uint8_t> take() { return out_.take(); }
    // The first `size` bytes built so far: a file cut inside the structure that follows.
    std::vector<std::uint8_t> cut(std::size_t size) const {
        return {out_.data().begin(), out_.data().begin() + static_cast<std::ptrdiff_t>(size)};
    }

private:
    ByteWriter out_;
};

}  // namespace kest::test
