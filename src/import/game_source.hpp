#pragma once
// A read-only view of a game disc: a folder copied from it or an ISO 9660 image of it. The
// import reads discs only through this interface and only by slash paths (game_path.hpp);
// every operation normalises its argument first, so "psp_game\\param.sfo;1" and
// "PSP_GAME/PARAM.SFO" name the same file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kest::convert {

struct GameSourceFile {
    std::string path;  // slash path
    std::uint64_t size = 0;
    bool is_directory = false;  // never set by the sources; walkers of the list skip such entries
};

using GameSourceFileSpan = std::span<const GameSourceFile>;

// The whole index is built when a source is constructed and never changes afterwards. Sources
// may be read from several threads at once.
class IGameSource {
public:
    virtual ~IGameSource() = default;

    // A known file or directory; "" is the root and always exists.
    virtual bool exists(std::string_view path) const = 0;
    virtual bool is_directory(std::string_view path) const = 0;
    // The whole content of a known file, read once into the returned buffer; throws
    // std::runtime_error for an unknown path or a failed read.
    virtual std::vector<std::uint8_t> read_file(std::string_view path) const = 0;
    // Names of the direct children, sorted byte-wise; empty for a file, an unknown path or an
    // empty directory.
    virtual std::vector<std::string> list_directory(std::string_view path) const = 0;
    // Every known file, sorted byte-wise by path.
    virtual std::vector<GameSourceFile> list_files() const = 0;

protected:
    IGameSource() = default;
    IGameSource(const IGameSource&) = default;
    IGameSource& operator=(const IGameSource&) = default;
};

// A folder source for a directory; an ISO 9660 image source for anything else, so a missing
// path fails as an image ("Could not open ISO: ..."). A status query that fails other than
// with "not found" throws std::filesystem::filesystem_error.
std::unique_ptr<IGameSource> open_game_source(const std::filesystem::path& path);

}  // namespace kest::convert
