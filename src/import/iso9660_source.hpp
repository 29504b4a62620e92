#pragma once
// A game source over an ISO 9660 image: the primary volume descriptor and the directory
// records, ISO names only (no Joliet or Rock Ridge), each entry one contiguous extent.
//
// The image comes from the player, so nothing in it is trusted: every extent is checked
// against the image's size before it is read or allocated, and a directory that contains
// itself is an error. Directories may nest to any depth: the walk is iterative and reads one
// directory at a time. The index is built once; file data is read only on request, straight
// into the returned buffer.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "core/binary_cursor.hpp"
#include "import/child_names.hpp"
#include "import/game_source.hpp"

namespace kest::convert {

namespace iso9660 {

class DecodeError : public kest::DecodeError {
public:
    using kest::DecodeError::DecodeError;
};

constexpr std::uint64_t block_size = 2048;

}  // namespace iso9660

struct IsoEntry {
    std::string path;     // slash path
    std::uint32_t extent = 0;  // first logical block (2048 bytes)
    std::uint32_t size = 0;    // bytes
    bool is_directory = false;
};

class Iso9660Source final : public IGameSource {
public:
    // Throws std::runtime_error "Could not open ISO: <absolute path>", or iso9660::DecodeError
    // "Could not read ISO primary volume descriptor of <image>", "Unsupported ISO: primary
    // volume descriptor CD001 not found at sector 16 of <image>", "Invalid ISO root directory
    // record in <image>", "Could not read ISO extent: ..." or "Invalid ISO: directory <path>
    // contains itself in <image>". Every error names the image (its absolute path): with
    // several discs in one import, the player must see which one failed.
    explicit Iso9660Source(std::filesystem::path image);
    ~Iso9660Source() override;
    Iso9660Source(const Iso9660Source&) = delete;
    Iso9660Source& operator=(const Iso9660Source&) = delete;

    bool exists(std::string_view path) const override;
    bool is_directory(std::string_view path) const override;
    // Throws "ISO file not found: <path as passed>" or "Could not read ISO extent: ...".
    std::vector<std::uint8_t> read_file(std::string_view path) const override;
    std::vector<std::string> list_directory(std::string_view path) const override;
    std::vector<GameSourceFile> list_files() const override;

    const std::filesystem::path& image() const { return image_; }
    std::uint64_t image_size() const { return image_size_; }

private:
    // Reads `size` bytes of the extent at block `extent`; `what` names it in the error.
    std::vector<std::uint8_t> read_extent(std::uint32_t extent, std::uint32_t size, std::string_view what) const;
    // Throws "Could not read ISO extent: <what> lies past the end of <image>" unless the extent
    // lies within the image.
    void check_extent(std::uint32_t extent, std::uint32_t size, std::string_view what) const;
    // Reads `count` bytes from `offset` of an extent already checked. Throws "Could not read
    // ISO extent: <what> of <image>" when the image ends early (it shrank since it was opened).
    std::vector<std::uint8_t> read_bytes(std::uint32_t extent, std::uint64_t offset, std::uint64_t count,
                                         std::string_view what) const;
    void index_tree(const IsoEntry& root);

    std::filesystem::path image_;
    int fd_ = -1;  // reads use pread, so sources need no lock to be read from several threads
    std::uint64_t image_size_ = 0;
    std::unordered_map<std::string, IsoEntry> files_;
    std::unordered_map<std::string, IsoEntry> directories_;
    ChildNames children_;
};

}  // namespace kest::convert
