#pragma once
// Runs the Khronos glTF validator (the npm package "gltf-validator", which scripts/setup.sh
// installs into build/tools) on a file, through tests/tools/validate_gltf.js. Every glTF the
// program writes must pass it with no errors.

#include <filesystem>
#include <string>

namespace kest::test {

struct GltfValidation {
    int errors = -1;  // -1 when the validator could not run
    int warnings = 0;
    std::string report;  // the validator's findings, one per line, for failure messages
};

// True when node and the validator package are installed. Where they must be (on CI, where
// the setup script installs them), their absence is a test failure rather than a skip.
bool gltf_validator_available();

// The message of a test that skips because the validator is missing: what goes unchecked
// and how to install the validator.
std::string gltf_validator_skip_message(const std::string& unchecked);

GltfValidation validate_gltf(const std::filesystem::path& file);

// A test failure naming the validator's findings when it finds an error in the file; nothing
// when the validator is not installed (gltf_validator_available fails the test on CI then).
void expect_valid_gltf(const std::filesystem::path& file);

}  // namespace kest::test
