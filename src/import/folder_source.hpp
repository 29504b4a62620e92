#pragma once
// A game source over a folder copied from a disc. The folder is indexed once at construction;
// files added later are not seen and files removed later fail when read.

#include <filesystem>
#include <unordered_map>

#include "import/child_names.hpp"
#include "import/game_source.hpp"

namespace kest::convert {

class FolderSource final : public IGameSource {
public:
    // Throws "Folder source root does not exist or is not a directory: <absolute root>", or
    // the file-system error of a walk that fails.
    explicit FolderSource(std::filesystem::path root);

    bool exists(std::string_view path) const override;
    bool is_directory(std::string_view path) const override;
    std::vector<std::uint8_t> read_file(std::string_view path) const override;
    std::vector<std::string> list_directory(std::string_view path) const override;
    // Sizes are taken from the file system at each call (0 when that fails).
    std::vector<GameSourceFile> list_files() const override;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    std::unordered_map<std::string, std::filesystem::path> files_;
    std::unordered_map<std::string, std::filesystem::path> directories_;
    ChildNames children_;
};

}  // namespace kest::convert
