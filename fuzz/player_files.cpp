// Feeds arbitrary bytes to the readers of the files the player keeps (settings, visual
// profiles, save profiles). Whatever a reader accepts must survive a write and a second read
// unchanged: a file the program writes must always be one it can read back.
//
// A reader that refuses a file may move it aside, so each reader gets the input written
// afresh, and the work folder is emptied after every run: files left behind would pile up
// and slow every later run down.
#include "core/settings.hpp"
#include "core/visual_profile.hpp"
#include "gamedata/save_profiles.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path& work_folder() {
    static const fs::path folder =
        fs::temp_directory_path() / ("kest-fuzz-player-files-" + std::to_string(getpid()));
    return folder;
}

// Empties the work folder when it goes out of scope, however the run ends.
struct FreshWorkFolder {
    FreshWorkFolder() { fs::create_directories(work_folder() / "Save"); }
    ~FreshWorkFolder() {
        std::error_code ignored;
        fs::remove_all(work_folder(), ignored);
    }
};

void write(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FreshWorkFolder folder;
    const fs::path input = work_folder() / "input.json";
    const fs::path first = work_folder() / "first.json";
    const fs::path second = work_folder() / "second.json";

    write(input, data, size);
    kest::Settings settings;
    if (kest::load_settings(settings, input)) {
        require(kest::save_settings(settings, first));
        kest::Settings again;
        require(kest::load_settings(again, first));
        require(kest::save_settings(again, second));
        require(read(first) == read(second));
    }

    write(input, data, size);
    kest::Settings looks;
    if (kest::load_visual_profile(looks, input)) {
        require(kest::save_visual_profile(looks, first));
        kest::Settings again;
        require(kest::load_visual_profile(again, first));
        require(kest::save_visual_profile(again, second));
        require(read(first) == read(second));
    }

    write(input, data, size);
    kest::gamedata::SaveProfiles profiles;
    profiles.save_dir = work_folder() / "Save";
    profiles.file = input;
    if (profiles.load()) {
        profiles.file = profiles.save_dir / "profiles.json";
        require(profiles.save());
        kest::gamedata::SaveProfiles again;
        require(again.open(work_folder()));
        require(again.save());
        const std::string once = read(profiles.file);
        require(profiles.save());
        require(read(profiles.file) == once);
    }
    return 0;
}
