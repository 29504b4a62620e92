// Hostile model files for "--inspect-gltf": the inspection must either summarise the file or
// throw its runtime error; no crash, no hang. The first byte picks the text or the binary
// loader, the rest is the file.
#include "app/gltf_inspect.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path& work_folder() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("kest-fuzz-gltf-" + std::to_string(getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const fs::path file = work_folder() / ((data[0] & 1) != 0 ? "model.glb" : "model.gltf");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    try {
        const kest::GltfInspectSummary summary = kest::inspect_gltf(file);
        (void)summary;
    } catch (const std::exception&) {
    }
    return 0;
}
