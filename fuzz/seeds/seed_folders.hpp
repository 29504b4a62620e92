#pragma once
// The seed writer's output: fuzz/corpus/<target>/<name>, one folder per fuzz target. Every
// seed in the repository is written by this program, from the tests' own builders, so the
// corpus can be made again byte for byte; an input that ever found a fault is added here too.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kest::test {

class SeedFolders {
public:
    explicit SeedFolders(std::filesystem::path corpus) : corpus_(std::move(corpus)) {}

    // The first seed of a target empties its folder, so that each folder holds exactly what
    // this program writes. Throws when a file cannot be written.
    void write(const std::string& target, const std::string& name, const std::vector<std::uint8_t>& bytes);
    void write(const std::string& target, const std::string& name, std::string_view text);

    const std::set<std::string>& targets() const { return targets_; }

private:
    std::filesystem::path corpus_;
    std::set<std::string> targets_;
};

// One writer per family of formats.
void write_model_seeds(SeedFolders& seeds);     // GMO, PAK, GMO images, XG, XGM, IMX, GIM, glTF
void write_sound_seeds(SeedFolders& seeds);     // IMC, WAV, striped ATRAC, PSS audio
void write_document_seeds(SeedFolders& seeds);  // the JSON files the program reads
void write_disc_seeds(SeedFolders& seeds);      // CHC, SSQ, ISO 9660, PNG

}  // namespace kest::test
