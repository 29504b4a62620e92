#pragma once
// ISO 9660 images laid out block by block, for the images no mastering tool writes: extents
// past the end, directories that contain themselves, nesting deeper than any disc. Images of
// ordinary trees come from xorriso (support/xorriso.hpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kest::test {

constexpr std::uint32_t iso_block = 2048;

struct IsoRecord {
    std::string identifier;  // raw bytes: "\0" and "\1" are the "." and ".." records
    std::uint32_t extent = 0;
    std::uint32_t size = 0;
    bool directory = false;
};

// One directory record: both-endian extent and size, the directory flag, the identifier and
// the pad byte that keeps records at even lengths.
inline std::vector<std::uint8_t> iso_directory_record(const IsoRecord& record) {
    const std::size_t id_length = record.identifier.size();
    const std::size_t length = 33 + id_length + (id_length % 2 == 0 ? 1 : 0);
    std::vector<std::uint8_t> bytes(length, 0);
    bytes[0] = static_cast<std::uint8_t>(length);
    for (int i = 0; i < 4; ++i) {
        bytes[2 + i] = static_cast<std::uint8_t>(record.extent >> (8 * i));
        bytes[9 - i] = static_cast<std::uint8_t>(record.extent >> (8 * i));
        bytes[10 + i] = static_cast<std::uint8_t>(record.size >> (8 * i));
        bytes[17 - i] = static_cast<std::uint8_t>(record.size >> (8 * i));
    }
    bytes[25] = record.directory ? 2 : 0;
    bytes[28] = 1;  // volume sequence number, both-endian 1
    bytes[31] = 1;
    bytes[32] = static_cast<std::uint8_t>(id_length);
    for (std::size_t i = 0; i < id_length; ++i) bytes[33 + i] = static_cast<std::uint8_t>(record.identifier[i]);
    return bytes;
}

class IsoImageBuilder {
public:
    explicit IsoImageBuilder(std::uint32_t blocks) : bytes_(std::size_t{blocks} * iso_block, 0) {}

    // Block 16: a primary volume descriptor whose root record points at `root_extent`.
    IsoImageBuilder& primary_descriptor(std::uint32_t root_extent, std::uint32_t root_size) {
        const std::size_t at = 16 * iso_block;
        bytes_[at] = 1;
        put(at + 1, {'C', 'D', '0', '0', '1'});
        bytes_[at + 6] = 1;
        put(at + 156, iso_directory_record({std::string(1, '\0'), root_extent, root_size, true}));
        return *this;
    }

    // Records one after another from the start of `block`; a record that would cross a block
    // boundary starts the next block, as the format requires. Returns the bytes used, rounded
    // up to whole blocks: the directory's data length.
    std::uint32_t directory(std::uint32_t block, const std::vector<IsoRecord>& records) {
        std::size_t offset = std::size_t{block} * iso_block;
        const std::size_t start = offset;
        for (const IsoRecord& record : records) {
            const auto bytes = iso_directory_record(record);
            if (offset / iso_block != (offset + bytes.size() - 1) / iso_block) {
                offset = (offset / iso_block + 1) * iso_block;
            }
            put(offset, bytes);
            offset += bytes.size();
        }
        const std::size_t size = (offset - start + iso_block - 1) / iso_block * iso_block;
        if (bytes_.size() < start + size) bytes_.resize(start + size, 0);
        return static_cast<std::uint32_t>(size);
    }

    IsoImageBuilder& file(std::uint32_t block, std::string_view content) {
        put(std::size_t{block} * iso_block, std::vector<std::uint8_t>(content.begin(), content.end()));
        return *this;
    }

    IsoImageBuilder& put(std::size_t offset, const std::vector<std::uint8_t>& bytes) {
        if (offset + bytes.size() > bytes_.size()) bytes_.resize(offset + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
        return *this;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace kest::test
