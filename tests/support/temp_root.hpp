#pragma once
// A throw-away program folder: <root>/GAME_DATA, <root>/Save and <root>/Cache, removed again
// when the object goes.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace kest::test {

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path game_data() const { return root_ / "GAME_DATA"; }
    std::filesystem::path save() const { return root_ / "Save"; }
    std::filesystem::path cache() const { return root_ / "Cache"; }

    // Writes a file below the root (folders made as needed) and returns its full path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const;
    // Copies the program's shipped assets (assets/GAME_DATA/...) into this root.
    void install_assets() const;

private:
    std::filesystem::path root_;
};

// The bytes of a whole file; throws when it cannot be read.
std::string read_bytes(const std::filesystem::path& path);

// The names of the files and folders directly in `folder`.
std::set<std::string> files_in(const std::filesystem::path& folder);

// The repository's own folders, for tests that read shipped assets or fixtures.
std::filesystem::path source_dir();
std::filesystem::path binary_dir();

}  // namespace kest::test
