// Writes the fuzz targets' seeds into the corpus folder given (the repository's fuzz/corpus):
//   write_fuzz_seeds <corpus folder>
// and fails when a target of fuzz/ has no seeds.
#include "seed_folders.hpp"

#include "support/temp_root.hpp"

#include <exception>
#include <fstream>
#include <iostream>

namespace kest::test {

namespace fs = std::filesystem;

void SeedFolders::write(const std::string& target, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    write(target, name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void SeedFolders::write(const std::string& target, const std::string& name, std::string_view text) {
    const fs::path folder = corpus_ / target;
    // The set's insert reports a new name only once per run, so a target's folder is removed and
    // recreated just before its first seed; later seeds of the same target, even from another
    // writer, add files beside it, and a repeated name replaces the earlier file.
    if (targets_.insert(target).second) {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    std::ofstream out(folder / name, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // The check covers both a failed open and a failed write; the exception reaches main, which
    // prints it and exits with 1.
    if (!out) throw std::runtime_error("Could not write seed " + (folder / name).string());
}

}  // namespace kest::test

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::cerr << "usage: write_fuzz_seeds <corpus folder>\n";
        // A wrong argument count exits with 2, apart from the 1 of a failed run.
        return 2;
    }
    try {
        kest::test::SeedFolders seeds(argv[1]);
        kest::test::write_model_seeds(seeds);
        kest::test::write_sound_seeds(seeds);
        kest::test::write_document_seeds(seeds);
        kest::test::write_disc_seeds(seeds);
        int missing = 0;
        // Each .cpp directly inside the source's fuzz folder counts as a target named by its stem:
        // fuzz/ssq.cpp needs seeds under "ssq". The walk does not descend, so fuzz/seeds is not
        // checked.
        for (const auto& entry : fs::directory_iterator(kest::test::source_dir() / "fuzz")) {
            if (entry.path().extension() != ".cpp") continue;
            if (!seeds.targets().contains(entry.path().stem().string())) {
                std::cerr << "no seeds for fuzz target " << entry.path().stem().string() << '\n';
                ++missing;
            }
        }
        // The seeds are still all written when a target is missing, and the count only decides the
        // exit code.
        return missing == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}
