// A chart of realistic size (8 sections, 2 players, 3,200 phrases and guards, 1,600 trace
// fragments) through the import and load path: CHC bytes -> ChartData -> chart JSON ->
// ChartData. Throughput is reported in bytes of the input of each step.
#include "convert/chart_json_writer.hpp"
#include "filetypes/chc/chc_reader.hpp"
#include "gamedata/chart_json_reader.hpp"
#include "support/chc_builder.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string& chc_bytes() {
    static const std::string bytes = kest::test::build_ps2_chc(kest::test::make_test_chart(8, 2, 100)).bytes;
    return bytes;
}

std::int64_t note_count(const kest::ChartData& chart) {
    std::int64_t notes = 0;
    for (const auto& section : chart.sections)
        for (const auto& section_chart : section.charts)
            notes += static_cast<std::int64_t>(section_chart.phrases.size() + section_chart.guards.size());
    return notes;
}

// A scratch file removed when the benchmark ends.
struct ScratchFile {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("kest_bench_chart_" + std::to_string(::getpid()) + ".json");
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

void BM_ReadChc(benchmark::State& state) {
    const std::string& bytes = chc_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(kest::filetypes::chc::read(kest::ByteSpan(bytes)));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_WriteChartJson(benchmark::State& state) {
    const kest::ChartData chart = kest::filetypes::chc::read(kest::ByteSpan(chc_bytes()));
    std::size_t written = 0;
    for (auto _ : state) {
        std::ostringstream out;
        kest::convert::write_chart_json(out, chart);
        written = out.str().size();
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(written));
}

void BM_LoadChartJson(benchmark::State& state) {
    ScratchFile file;
    kest::convert::convert_chc_to_json(kest::ByteSpan(chc_bytes()), file.path);
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file.path));
    for (auto _ : state) benchmark::DoNotOptimize(kest::gamedata::load_chart_json(file.path));
    state.SetBytesProcessed(state.iterations() * size);
}

// The whole path, as an import followed by a stage load does it; "notes" counts phrases and
// guards per second.
void BM_ChcToJsonToChart(benchmark::State& state) {
    ScratchFile file;
    std::int64_t notes = 0;
    for (auto _ : state) {
        kest::convert::convert_chc_to_json(kest::ByteSpan(chc_bytes()), file.path);
        const kest::ChartData chart = kest::gamedata::load_chart_json(file.path);
        notes = note_count(chart);
        benchmark::DoNotOptimize(chart);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(chc_bytes().size()));
    state.counters["notes"] = benchmark::Counter(static_cast<double>(notes) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ReadChc)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteChartJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadChartJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChcToJsonToChart)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
