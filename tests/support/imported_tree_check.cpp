/*
 * Runs outside readers over an imported tree. `tree_listing` supplies the sorted relative paths.
 * `imported_tree_problems` walks them, checking PNGs and media files one by one and glTF files
 * with the validator when one is present. It gathers every JSON and glTF path for a single Python
 * run after the loop and returns one entry per refusal.
 */
#include "support/imported_tree_check.hpp"

#include <algorithm>

#include "support/gltf_validator.hpp"
#include "support/png_check.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

namespace kest::test {

namespace fs = std::filesystem;

namespace {

// `parse_constant` is called for NaN, Infinity and -Infinity, so these are refused. A strict UTF-8
// decode refuses other encodings. Failures are printed, not raised, so the script exits 0 and the
// caller must look at its output.
const char* strict_json_reader =
    "import json, sys\n"
    "def refuse(name):\n"
    "    raise ValueError('not JSON: ' + name)\n"
    "for path in sys.argv[1:]:\n"
    "    try:\n"
    "        json.loads(open(path, 'rb').read().decode('utf-8'), parse_constant=refuse)\n"
    "    except Exception as error:\n"
    "        print(path + ': ' + str(error))\n";

std::string lower_extension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

std::vector<std::string> tree_listing(const fs::path& folder) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        // `generic_string` gives forward slashes on every platform. Sorting removes any dependence
        // on the directory iteration order.
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::map<std::string, std::string> tree_contents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    // Keys come from the listing, so the map holds exactly the regular files.
    for (const std::string& relative : tree_listing(folder)) contents[relative] = read_bytes(folder / relative);
    return contents;
}

bool have_tree_check_tools() { return have_png_tools() && have_program("ffprobe"); }

std::vector<std::string> imported_tree_problems(const fs::path& folder) {
    std::vector<std::string> problems;
    // A single Python process reads every JSON file. With no such files it gets no paths, prints
    // nothing and adds no problem.
    std::vector<std::string> json_reader{"python3", "-c", strict_json_reader};
    for (const std::string& relative : tree_listing(folder)) {
        const fs::path path = folder / relative;
        const std::string extension = lower_extension(path);
        if (extension == ".json" || extension == ".gltf") {
            json_reader.push_back(path.string());
        }
        // A glTF file is also queued for the strict JSON read above. Without the validator, that
        // read is its only check.
        if (extension == ".gltf" && gltf_validator_available()) {
            const GltfValidation validation = validate_gltf(path);
            if (validation.errors != 0) problems.push_back(relative + ": " + validation.report);
        }
        if (extension == ".png") {
            if (std::string problem = pngcheck_problems(path); !problem.empty()) problems.push_back(relative + ": " + problem);
        } else if (extension == ".flac" || extension == ".opus" || extension == ".mp4") {
            // ffprobe prints one codec type per stream. Empty output with exit code 0 means it
            // found no streams, which is still recorded as a problem.
            const ProgramResult probe = run_program({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of",
                                                     "csv=p=0", path.string()});
            if (probe.exit_code != 0 || probe.output.empty()) problems.push_back(relative + ": " + probe.output);
        }
    }
    const ProgramResult json = run_program(json_reader);
    // All refused JSON files land in one entry, one printed line each.
    if (json.exit_code != 0 || !json.output.empty()) problems.push_back("JSON: " + json.output);
    return problems;
}

}  // namespace kest::test
