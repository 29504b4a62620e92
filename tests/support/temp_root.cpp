/*
 * Creates a throw-away folder under the system temp directory and gives tests small file helpers.
 * The constructor creates the three program subfolders at once, so tests can write into them
 * directly. The destructor deletes the whole tree without throwing. write and read_bytes throw
 * std::runtime_error when their stream fails.
 */
#include "support/temp_root.hpp"

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace kest::test {

namespace fs = std::filesystem;

TempRoot::TempRoot() {
    // The process id keeps parallel test programs apart, the static counter keeps roots within one
    // process apart, and the random number avoids leftovers from an earlier process with the same
    // id.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto name = "kest-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                      std::to_string(random());
    root_ = fs::temp_directory_path() / name;
    fs::create_directories(game_data());
    fs::create_directories(save());
    fs::create_directories(cache());
}

TempRoot::~TempRoot() {
    // Every filesystem call here takes this error_code, so a missing or partly removed root stops
    // the loop and the removal quietly instead of throwing from a destructor.
    std::error_code error;
    // Tests may leave read-only folders behind; make them writable before removing.
    for (auto it = fs::recursive_directory_iterator(root_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(root_, error);
}

fs::path TempRoot::write(const fs::path& relative, std::string_view bytes) const {
    const fs::path full = root_ / relative;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked only after the write, so a file that failed to open and a failed write both end in
    // this exception.
    if (!out) throw std::runtime_error("could not write test file " + full.string());
    return full;
}

void TempRoot::install_assets() const {
    fs::copy(source_dir() / "assets", root_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("could not read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

fs::path source_dir() { return KEST_SOURCE_DIR; }
fs::path binary_dir() { return KEST_BINARY_DIR; }

}  // namespace kest::test
