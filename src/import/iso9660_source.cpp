#include "import/iso9660_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "import/game_path.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

using iso9660::DecodeError;

constexpr FormatCursorErrors<DecodeError> cursor_errors("ISO");
constexpr std::uint64_t primary_descriptor_offset = 16 * iso9660::block_size;
constexpr std::uint64_t root_record_offset = 156;
constexpr std::uint8_t min_record_length = 34;
constexpr std::uint8_t directory_flag = 0x02;
// A record is at most 255 bytes long, but its identifier length (at 32) may announce up to 255
// bytes from 33 on.
constexpr std::uint64_t max_record_reach = 33 + 255;
// How much of a directory is read at once.
constexpr std::uint64_t window_bytes = 16 * 1024;

std::string display_path(const std::string& path) { return path.empty() ? "the root directory" : path; }

// The record at `offset` of a directory's data, or nothing for a record that names no entry:
// too short, an identifier running past the data, the "." and ".." records (identifiers
// 0x00 and 0x01), or a name that normalises to nothing.
std::optional<IsoEntry> parse_directory_record(ByteSpan data, std::uint64_t offset, const std::string& parent) {
    BinaryCursor in = BinaryCursor(data, cursor_errors).at(offset, "directory record");
    if (in.u8("record length") < min_record_length) return std::nullopt;
    in.skip(1, "extended attribute length");
    IsoEntry entry;
    entry.extent = in.u32("extent location");
    in.skip(4, "extent location (big-endian)");
    entry.size = in.u32("data length");
    in.skip(4 + 7, "data length (big-endian) and recording date");
    entry.is_directory = (in.u8("file flags") & directory_flag) != 0;
    in.skip(6, "interleave and volume sequence");
    const std::uint8_t identifier_length = in.u8("file identifier length");
    if (!in.has(identifier_length)) return std::nullopt;
    const ByteSpan identifier = in.bytes(identifier_length, "file identifier");
    if (identifier.size == 1 && identifier[0] <= 1) return std::nullopt;

    const std::string name = normalize_game_path(
        std::string_view(reinterpret_cast<const char*>(identifier.data), identifier.size));
    if (name.empty()) return std::nullopt;
    entry.path = normalize_game_path(parent.empty() ? name : parent + "/" + name);
    if (entry.path.empty()) return std::nullopt;
    return entry;
}

}  // namespace

Iso9660Source::Iso9660Source(fs::path image) : image_(fs::absolute(image)) {
    fd_ = ::open(image_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) throw std::runtime_error("Could not open ISO: " + image_.string());
    try {
        // Seeking to the end also sizes block devices, for which fstat reports 0.
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        const DecodeError unreadable_descriptor("Could not read ISO primary volume descriptor of " + image_.string());
        if (end < 0) throw unreadable_descriptor;
        image_size_ = static_cast<std::uint64_t>(end);
        if (image_size_ < primary_descriptor_offset + iso9660::block_size) throw unreadable_descriptor;

        std::vector<std::uint8_t> descriptor(iso9660::block_size);
        std::size_t done = 0;
        while (done < descriptor.size()) {
            const ssize_t n = ::pread(fd_, descriptor.data() + done, descriptor.size() - done,
                                      static_cast<off_t>(primary_descriptor_offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw unreadable_descriptor;
            done += static_cast<std::size_t>(n);
        }

        BinaryCursor in(ByteSpan(descriptor), cursor_errors);
        const std::uint8_t type = in.u8("volume descriptor type");
        if (type != 1 || !in.next_is("CD001")) {
            throw DecodeError("Unsupported ISO: primary volume descriptor CD001 not found at sector 16 of " +
                              image_.string());
        }
        const std::optional<IsoEntry> root_record = [&]() -> std::optional<IsoEntry> {
            BinaryCursor root = in.at(root_record_offset, "root directory record");
            if (root.u8("root record length") < min_record_length) return std::nullopt;
            root.skip(1, "extended attribute length");
            IsoEntry entry;
            entry.extent = root.u32("root extent location");
            root.skip(4, "root extent location (big-endian)");
            entry.size = root.u32("root data length");
            entry.is_directory = true;
            return entry;
        }();
        if (!root_record) throw DecodeError("Invalid ISO root directory record in " + image_.string());
        directories_.emplace("", *root_record);
        index_tree(*root_record);
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

Iso9660Source::~Iso9660Source() { ::close(fd_); }

void Iso9660Source::index_tree(const IsoEntry& root) {
    // Walked depth first without recursion, to whatever depth the image has. Only the
    // directory being read holds any of its data, a window of it; the open directories above
    // it keep where their next record starts and read their window again on the way back, so
    // memory does not grow with the depth (directories of an image can claim to overlap).
    struct OpenDirectory {
        IsoEntry entry;
        std::uint64_t position = 0;
        std::uint64_t serial = 0;  // tells apart directories that were open at the same depth
    };
    std::vector<OpenDirectory> open;
    std::unordered_set<std::uint32_t> open_extents;
    std::unordered_set<std::uint32_t> walked;
    std::vector<std::uint8_t> window;
    std::uint64_t window_start = 0;
    std::uint64_t window_owner = 0;  // serial of the directory whose data `window` holds; 0 for none
    std::uint64_t serials = 0;

    const auto enter = [&](const IsoEntry& directory) {
        if (open_extents.contains(directory.extent)) {
            throw DecodeError("Invalid ISO: directory " + display_path(directory.path) + " contains itself in " +
                              image_.string());
        }
        // A directory whose data was walked under another path is listed there but not again.
        if (!walked.insert(directory.extent).second) return;
        check_extent(directory.extent, directory.size, display_path(directory.path));
        open.push_back({directory, 0, ++serials});
        open_extents.insert(directory.extent);
    };

    enter(root);
    while (!open.empty()) {
        OpenDirectory& current = open.back();
        const std::uint64_t size = current.entry.size;
        if (current.position >= size) {
            open_extents.erase(current.entry.extent);
            open.pop_back();
            continue;
        }
        const std::uint64_t position = current.position;
        // The window holds the whole record at `position` and the longest identifier it can
        // announce, or the rest of the directory when that is shorter.
        const std::uint64_t needed = std::min(size, position + max_record_reach);
        if (window_owner != current.serial || position < window_start || needed > window_start + window.size()) {
            window_start = position;
            window = read_bytes(current.entry.extent, position, std::min(size - position, window_bytes),
                                display_path(current.entry.path));
            window_owner = current.serial;
        }
        const std::uint8_t length = window[position - window_start];
        if (length == 0) {
            // No record crosses a block boundary: the rest of this block is padding.
            current.position = (position / iso9660::block_size + 1) * iso9660::block_size;
            continue;
        }
        if (position + length > size) {
            current.position = size;
            continue;
        }
        current.position = position + length;
        std::optional<IsoEntry> record =
            parse_directory_record(ByteSpan(window), position - window_start, current.entry.path);
        if (!record) continue;

        children_.add(current.entry.path, game_path_file_name(record->path));
        if (record->is_directory) {
            directories_[record->path] = *record;
            enter(*record);  // may grow `open`: `current` is not used after this
        } else {
            files_[record->path] = std::move(*record);
        }
    }
}

void Iso9660Source::check_extent(std::uint32_t extent, std::uint32_t size, std::string_view what) const {
    const std::uint64_t start = std::uint64_t{extent} * iso9660::block_size;
    if (size != 0 && (start > image_size_ || size > image_size_ - start)) {
        throw DecodeError("Could not read ISO extent: " + std::string(what) + " lies past the end of " +
                          image_.string());
    }
}

std::vector<std::uint8_t> Iso9660Source::read_bytes(std::uint32_t extent, std::uint64_t offset, std::uint64_t count,
                                                    std::string_view what) const {
    const std::uint64_t start = std::uint64_t{extent} * iso9660::block_size + offset;
    std::vector<std::uint8_t> bytes(count);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(start + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw DecodeError("Could not read ISO extent: " + std::string(what) + " of " + image_.string());
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

std::vector<std::uint8_t> Iso9660Source::read_extent(std::uint32_t extent, std::uint32_t size,
                                                     std::string_view what) const {
    if (size == 0) return {};
    check_extent(extent, size, what);
    return read_bytes(extent, 0, size, what);
}

bool Iso9660Source::exists(std::string_view path) const {
    const std::string key = normalize_game_path(path);
    return files_.contains(key) || directories_.contains(key);
}

bool Iso9660Source::is_directory(std::string_view path) const {
    return directories_.contains(normalize_game_path(path));
}

std::vector<std::uint8_t> Iso9660Source::read_file(std::string_view path) const {
    const auto found = files_.find(normalize_game_path(path));
    if (found == files_.end()) throw std::runtime_error("ISO file not found: " + std::string(path));
    return read_extent(found->second.extent, found->second.size, found->second.path);
}

std::vector<std::string> Iso9660Source::list_directory(std::string_view path) const {
    return children_.list(normalize_game_path(path));
}

std::vector<GameSourceFile> Iso9660Source::list_files() const {
    std::vector<GameSourceFile> listed;
    listed.reserve(files_.size());
    for (const auto& [key, entry] : files_) listed.push_back({key, entry.size, false});
    std::sort(listed.begin(), listed.end(),
              [](const GameSourceFile& a, const GameSourceFile& b) { return a.path < b.path; });
    return listed;
}

}  // namespace kest::convert
