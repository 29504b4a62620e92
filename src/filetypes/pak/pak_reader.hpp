#pragma once
// PAK, the handheld edition's model package: a table of u32 sizes followed by GMO files end to
// end. The table has no count: it ends where the first GMO magic begins. The reader splits the
// package into entries without copying any model.

#include "core/byte_span.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kest::filetypes::gmo {

struct PakEntry {
    std::uint32_t index = 0;   // position in the size table
    std::uint32_t offset = 0;  // start of the GMO file in the package
    std::uint32_t size = 0;
    std::string name;  // the model's name when asked for and the file parsed, else empty
    friend bool operator==(const PakEntry&, const PakEntry&) = default;
};

// The entries in table order. With `parse_names`, each GMO is parsed for its model name; one
// that does not parse stays unnamed without failing the package. Throws gmo::DecodeError.
std::vector<PakEntry> read_gmo_pak(ByteSpan bytes, bool parse_names);

}  // namespace kest::filetypes::gmo
