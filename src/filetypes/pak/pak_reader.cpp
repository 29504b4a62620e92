#include "filetypes/pak/pak_reader.hpp"

#include "filetypes/gmo/gmo_reader.hpp"
#include "filetypes/gmo/reading.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace kest::filetypes::gmo {

namespace {

constexpr std::array<std::uint8_t, 12> gmo_magic = {'O', 'M', 'G', '.', '0', '0', '.', '1', 'P', 'S', 'P', 0};
// A GMO file holds at least its 16-byte header.
constexpr std::uint32_t min_gmo_size = 16;

}  // namespace

std::vector<PakEntry> read_gmo_pak(ByteSpan bytes, bool parse_names) {
    const auto first_gmo = std::search(bytes.begin(), bytes.end(), gmo_magic.begin(), gmo_magic.end());
    if (first_gmo == bytes.end()) throw DecodeError("PAK contains no GMO files");
    const auto table_size = static_cast<std::uint64_t>(first_gmo - bytes.begin());
    if (table_size == 0 || table_size % 4 != 0) throw DecodeError("PAK has an invalid GMO size table");

    // Entries keep 32-bit offsets and sizes; a package reaching past that range cannot be
    // covered by its table.
    const std::uint64_t end = std::min<std::uint64_t>(bytes.size, std::numeric_limits<std::uint32_t>::max());
    BinaryCursor table(bytes, gmo_cursor_errors());
    std::vector<PakEntry> entries;
    entries.reserve(std::min(table_size / 4, (bytes.size - table_size) / min_gmo_size));
    std::uint64_t offset = table_size;
    for (std::uint32_t i = 0; i < table_size / 4; ++i) {
        const std::uint32_t size = table.u32("PAK GMO size");
        if (size < min_gmo_size || offset + size > end) throw DecodeError("PAK GMO entry extends beyond the package");
        if (!std::equal(gmo_magic.begin(), gmo_magic.end(), bytes.data + offset)) {
            throw DecodeError("PAK size table does not point to GMO data");
        }
        PakEntry entry{i, static_cast<std::uint32_t>(offset), size, {}};
        if (parse_names) {
            // A model that does not parse stays unnamed; its converter reports the fault.
            try {
                entry.name = parse_gmo(bytes.subspan(offset, size)).name;
            } catch (const DecodeError&) {
            }
        }
        entries.push_back(std::move(entry));
        offset += size;
    }
    if (offset != bytes.size) throw DecodeError("PAK size table does not cover the complete package");
    return entries;
}

}  // namespace kest::filetypes::gmo
