// Hostile stage-sequence JSON files: the reader must give a sequence or throw; no crash, no
// hang. A sequence it does give must come back unchanged through the record writers, since
// the import writes exactly what the 3D stage later reads.
#include "filetypes/ssq/sequence_json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path& work_file() {
    static const fs::path file = [] {
        const fs::path folder = fs::temp_directory_path() / ("kest-fuzz-sequence-" + std::to_string(getpid()));
        fs::create_directories(folder);
        return folder / "stage.json";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(work_file(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    kest::filetypes::ssq::StageSequence sequence;
    try {
        sequence = kest::filetypes::ssq::read_stage_sequence_json(work_file());
    } catch (const std::exception&) {
        return 0;
    }
    const nlohmann::json written = sequence;
    if (written.get<kest::filetypes::ssq::StageSequence>() != sequence) std::abort();
    return 0;
}
