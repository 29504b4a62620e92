// Feeds arbitrary bytes to the PAK package reader: the entries must tile the package after
// the size table, each starting with the GMO magic; each is then parsed as a model.
#include "filetypes/gmo/gmo_reader.hpp"
#include "filetypes/pak/pak_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace gmo = kest::filetypes::gmo;
    const kest::ByteSpan bytes(data, size);
    try {
        const std::vector<gmo::PakEntry> entries = gmo::read_gmo_pak(bytes, true);
        if (entries.empty()) std::abort();
        std::uint64_t next = std::uint64_t{entries.size()} * 4;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const gmo::PakEntry& entry = entries[i];
            if (entry.index != i || entry.offset != next || !bytes.fits(entry.offset, entry.size)) std::abort();
            if (std::memcmp(data + entry.offset, "OMG.00.1PSP", 12) != 0) std::abort();
            try {
                if (gmo::parse_gmo(bytes.subspan(entry.offset, entry.size)).name != entry.name) std::abort();
            } catch (const gmo::DecodeError&) {
                if (!entry.name.empty()) std::abort();
            }
            next += entry.size;
        }
        if (next != size) std::abort();
    } catch (const gmo::DecodeError&) {
    }
    return 0;
}
