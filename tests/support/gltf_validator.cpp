/*
 * Finds the validator package under the source tree and runs tests/tools/validate_gltf.js on a
 * file through run_program. It reads the first output line, expected as "errors N warnings M",
 * into a GltfValidation. expect_valid_gltf puts the availability check and that run together.
 */
#include "support/gltf_validator.hpp"

#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace kest::test {

namespace {

std::filesystem::path validator_package() {
    return source_dir() / "build/tools/node_modules/gltf-validator";
}

}  // namespace

bool gltf_validator_available() {
    // When the CI variable is set, a missing validator becomes a test failure, but the result is
    // still false so the caller skips the check.
    const bool available = have_program("node") && std::filesystem::is_regular_file(validator_package() / "package.json");
    if (!available && std::getenv("CI") != nullptr)
        ADD_FAILURE() << "the Khronos glTF validator is missing: scripts/setup.sh installs node and "
                      << validator_package().string();
    return available;
}

std::string gltf_validator_skip_message(const std::string& unchecked) {
    return unchecked + " not checked by the Khronos glTF validator: node or " + validator_package().string() +
           " is missing (scripts/setup.sh installs both)";
}

GltfValidation validate_gltf(const std::filesystem::path& file) {
    const ProgramResult run = run_program(
        {"node", (source_dir() / "tests/tools/validate_gltf.js").string(), validator_package().string(), file.string()});
    GltfValidation result;
    result.report = run.output;
    std::istringstream first_line(run.output);
    std::string errors_word, warnings_word;
    // A nonzero exit, an unreadable first line or unexpected words all give errors -1, so
    // expect_valid_gltf fails. The full output stays in the report.
    if (run.exit_code != 0 || !(first_line >> errors_word >> result.errors >> warnings_word >> result.warnings) ||
        errors_word != "errors" || warnings_word != "warnings")
        result.errors = -1;
    return result;
}

void expect_valid_gltf(const std::filesystem::path& file) {
    if (!gltf_validator_available()) return;
    const GltfValidation validation = validate_gltf(file);
    EXPECT_EQ(validation.errors, 0) << file << "\n" << validation.report;
}

}  // namespace kest::test
