// Our JSON reader against nlohmann-json on chart-shaped documents of about 5 MB: arrays of
// small objects holding numbers.
//
// The rows that compare the two time them the way the program meets them, each reader in a
// process of its own started by this benchmark (the same program, run as a child):
//  - BM_FreshProcessParse: one document read once in a fresh process, as at a stage's start;
//  - BM_TwentyDocumentsInARow: twenty different documents read one after another in one
//    process, as a session that plays stage after stage does.
// A child reads each file before its clock starts and times reading the text into values and
// freeing them again; the parent reports the median milliseconds per document for each reader
// (wall and processor time) and the ratios "vs_nlohmann" and "vs_nlohmann_cpu" (their time
// over ours). The two readers take turns at going first, and the ratio is also given for each
// order, which must agree.
// The in-process rows BM_KestJson and BM_NlohmannJson give each reader's throughput with the
// same document read over and over.
#include "core/json.hpp"
#include "support/run_program.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A chart-like document from `seed`: different seeds give different notes, section sizes and
// a size from about 4.5 to 5.5 MB.
std::string chart_shaped_document(unsigned seed) {
    unsigned state = seed * 2654435761u + 12345u;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    const std::size_t target = 4'500'000 + (next() >> 8) % 1'000'000;
    std::string text = "{\"format\": \"kest-chc\", \"version\": 3, \"sections\": [\n";
    for (int section = 0; text.size() < target; ++section) {
        if (section) text += ",\n";
        text += "  {\"index\": " + std::to_string(section) + ", \"start_sample\": " +
                std::to_string(section * 96000) + ", \"notes\": [";
        const unsigned notes = 120 + (next() >> 8) % 160;
        for (unsigned n = 0; n < notes; ++n) {
            if (n) text += ", ";
            text += "{\"sample\": " + std::to_string((next() >> 4) % 10'000'000) +
                    ", \"duration\": " + std::to_string((next() >> 4) % 48000) +
                    ", \"x\": " + std::to_string(((next() >> 4) % 20000) / 100.0 - 100.0) +
                    ", \"y\": " + std::to_string(((next() >> 4) % 20000) / 1000.0) +
                    ", \"button\": " + std::to_string((next() >> 4) % 4) + "}";
        }
        text += "]}";
    }
    text += "\n]}\n";
    return text;
}

const std::string& repeated_document() {
    static const std::string doc = chart_shaped_document(0);
    return doc;
}

void BM_KestJson(benchmark::State& state) {
    const std::string& doc = repeated_document();
    for (auto _ : state) benchmark::DoNotOptimize(kest::json::parse(doc));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
}

void BM_NlohmannJson(benchmark::State& state) {
    const std::string& doc = repeated_document();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(doc));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
}

// The processor time of this thread, the kernel's work for it (mapping fresh pages) included.
double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The child's side: read each file, then time parsing it and freeing the values.
int run_child(const char* reader, int count, char** files) {
    const bool ours = std::strcmp(reader, "kest") == 0;
    for (int i = 0; i < count; ++i) {
        std::string text(static_cast<std::size_t>(fs::file_size(files[i])), '\0');
        if (!std::ifstream(files[i], std::ios::binary).read(text.data(), static_cast<std::streamsize>(text.size())))
            return 2;
        const double cpu_start = thread_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        if (ours) {
            const kest::json::Value value = kest::json::parse(text);
            benchmark::DoNotOptimize(&value);
        } else {
            const nlohmann::json value = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(&value);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.9f %.9f\n", took.count(), thread_cpu_seconds() - cpu_start);
    }
    return 0;
}

class DocumentFiles {
public:
    explicit DocumentFiles(int count) {
        folder = fs::temp_directory_path() / ("kest-bench-json-" + std::to_string(getpid()));
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) {
            const fs::path file = folder / ("chart" + std::to_string(i) + ".json");
            std::ofstream(file, std::ios::binary) << chart_shaped_document(static_cast<unsigned>(i) + 1);
            paths.push_back(file.string());
        }
    }
    ~DocumentFiles() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    fs::path folder;
    std::vector<std::string> paths;
};

struct ChildTimes {
    double wall = -1;  // seconds per document
    double cpu = -1;   // processor seconds per document
};

// What one child of `reader` took over `files`; negative when it failed.
ChildTimes child_times(const std::string& reader, const std::vector<std::string>& files) {
    std::vector<std::string> argv = {fs::canonical("/proc/self/exe").string(), "--parse-child", reader};
    argv.insert(argv.end(), files.begin(), files.end());
    const kest::test::ProgramResult result = kest::test::run_program(argv);
    if (result.exit_code != 0) return {};
    std::istringstream lines(result.output);
    ChildTimes total{0, 0};
    double wall = 0, cpu = 0;
    std::size_t count = 0;
    while (lines >> wall >> cpu) {
        total.wall += wall;
        total.cpu += cpu;
        ++count;
    }
    if (count != files.size()) return {};
    return {total.wall / static_cast<double>(count), total.cpu / static_cast<double>(count)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Wall time is what a player waits; on a loaded machine it also holds the time a child waited
// for a processor, so the processor time is given beside it.
void compare_in_children(benchmark::State& state, int documents) {
    const DocumentFiles files(documents);
    std::vector<double> ours_wall, theirs_wall, ours_cpu, theirs_cpu;
    // Processor time per order: [0] ours went first, [1] theirs went first.
    std::vector<double> ours_by_order[2], theirs_by_order[2];
    int turn = 0;
    for (auto _ : state) {
        const int order = turn++ % 2;
        ChildTimes ours, theirs;
        if (order == 0) {
            ours = child_times("kest", files.paths);
            theirs = child_times("nlohmann", files.paths);
        } else {
            theirs = child_times("nlohmann", files.paths);
            ours = child_times("kest", files.paths);
        }
        if (ours.wall < 0 || theirs.wall < 0) {
            state.SkipWithError("a child reader failed");
            return;
        }
        ours_wall.push_back(ours.wall);
        theirs_wall.push_back(theirs.wall);
        ours_cpu.push_back(ours.cpu);
        theirs_cpu.push_back(theirs.cpu);
        ours_by_order[order].push_back(ours.cpu);
        theirs_by_order[order].push_back(theirs.cpu);
    }
    state.counters["kest_ms"] = median(ours_wall) * 1e3;
    state.counters["kest_ms_min"] = *std::min_element(ours_wall.begin(), ours_wall.end()) * 1e3;
    state.counters["kest_ms_max"] = *std::max_element(ours_wall.begin(), ours_wall.end()) * 1e3;
    state.counters["nlohmann_ms"] = median(theirs_wall) * 1e3;
    state.counters["kest_cpu_ms"] = median(ours_cpu) * 1e3;
    state.counters["nlohmann_cpu_ms"] = median(theirs_cpu) * 1e3;
    state.counters["vs_nlohmann"] = median(theirs_wall) / median(ours_wall);
    state.counters["vs_nlohmann_cpu"] = median(theirs_cpu) / median(ours_cpu);
    // Medians: on a shared machine one slow child would otherwise decide an order's figure.
    if (!ours_by_order[0].empty())
        state.counters["vs_nlohmann_cpu_ours_first"] = median(theirs_by_order[0]) / median(ours_by_order[0]);
    if (!ours_by_order[1].empty())
        state.counters["vs_nlohmann_cpu_theirs_first"] = median(theirs_by_order[1]) / median(ours_by_order[1]);
}

void BM_FreshProcessParse(benchmark::State& state) { compare_in_children(state, 1); }
void BM_TwentyDocumentsInARow(benchmark::State& state) { compare_in_children(state, 20); }

BENCHMARK(BM_KestJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshProcessParse)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TwentyDocumentsInARow)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--parse-child") == 0) return run_child(argv[2], argc - 3, argv + 3);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
