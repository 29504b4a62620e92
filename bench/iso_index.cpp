// Indexing a disc image: a synthetic ISO 9660 image of 10,000 files in 100 folders, laid out
// as a mastering tool would (records packed into 2048-byte blocks). Measures the time to build
// the whole index and what the index keeps on the heap; goal under 0.5 s and under 50 MB.
#include "import/iso9660_source.hpp"

#include "support/iso_builder.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using kest::test::IsoImageBuilder;
using kest::test::IsoRecord;

constexpr std::uint32_t folders = 100;
constexpr std::uint32_t files_per_folder = 100;
constexpr std::uint32_t root_block = 18;

class SyntheticImage {
public:
    SyntheticImage() {
        path_ = fs::temp_directory_path() / ("kest-bench-iso-" + std::to_string(std::random_device{}()) + ".iso");
        IsoImageBuilder image(root_block + 1);
        std::uint32_t next_block = root_block + 4;  // the root's records need at most 4 blocks
        std::vector<IsoRecord> root_records{{std::string(1, '\0'), root_block, 0, true},
                                            {std::string(1, '\1'), root_block, 0, true}};
        for (std::uint32_t folder = 0; folder < folders; ++folder) {
            std::vector<IsoRecord> records{{std::string(1, '\0'), next_block, 0, true},
                                           {std::string(1, '\1'), root_block, 0, true}};
            for (std::uint32_t file = 0; file < files_per_folder; ++file) {
                char name[40];
                std::snprintf(name, sizeof name, "STAGE_FILE_%03u_%03u.BIN;1", folder, file);
                records.push_back({name, 0, 0, false});
            }
            const std::uint32_t size = image.directory(next_block, records);
            char name[16];
            std::snprintf(name, sizeof name, "FOLDER%03u", folder);
            root_records.push_back({name, next_block, size, true});
            next_block += size / kest::test::iso_block;
        }
        const std::uint32_t root_size = image.directory(root_block, root_records);
        image.primary_descriptor(root_block, root_size);
        directory_bytes_ = (next_block - root_block) * std::uint64_t{kest::test::iso_block};
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(image.bytes().data()),
                                                      static_cast<std::streamsize>(image.bytes().size()));
    }
    ~SyntheticImage() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }

    const fs::path& path() const { return path_; }
    std::uint64_t directory_bytes() const { return directory_bytes_; }

private:
    fs::path path_;
    std::uint64_t directory_bytes_ = 0;
};

long peak_resident_kilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// How far indexing raises the peak resident size. Measured in a forked child, whose peak
// starts from what is resident now rather than from whatever this process used before.
double peak_growth_of_indexing_mb(const fs::path& image) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1.0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        const long before = peak_resident_kilobytes();
        { const kest::convert::Iso9660Source source(image); }
        const long growth = peak_resident_kilobytes() - before;
        const ssize_t written = write(pipe_fds[1], &growth, sizeof growth);
        _exit(written == sizeof growth ? 0 : 1);
    }
    close(pipe_fds[1]);
    long growth = -1000;
    if (pid < 0 || read(pipe_fds[0], &growth, sizeof growth) != sizeof growth) growth = -1000;
    close(pipe_fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return static_cast<double>(growth) / 1e3;
}

void BM_IndexTenThousandFileImage(benchmark::State& state) {
    const SyntheticImage image;
    // Before any iteration, with freed memory handed back, so nothing of an earlier index is
    // already resident.
    malloc_trim(0);
    const double peak_growth_mb = peak_growth_of_indexing_mb(image.path());
    std::size_t heap_in_use = 0;
    std::size_t files = 0;
    for (auto _ : state) {
        const std::size_t heap_before = mallinfo2().uordblks;
        const kest::convert::Iso9660Source source(image.path());
        heap_in_use = mallinfo2().uordblks - heap_before;
        files = source.list_files().size();
        benchmark::DoNotOptimize(files);
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["directory_MB"] = static_cast<double>(image.directory_bytes()) / 1e6;
    state.counters["index_heap_MB"] = static_cast<double>(heap_in_use) / 1e6;
    state.counters["peak_rss_growth_MB"] = peak_growth_mb;
}

}  // namespace

BENCHMARK(BM_IndexTenThousandFileImage)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
