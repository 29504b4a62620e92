// Our JSON reader against nlohmann-json on a chart-shaped document of about 5 MB: arrays of
// small objects holding numbers. The ratio is printed as the "vs_nlohmann" counter.
#include "core/json.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace {

const std::string& chart_shaped_document() {
    static const std::string doc = [] {
        std::string text = "{\"format\": \"kest-chc\", \"version\": 3, \"sections\": [\n";
        unsigned seed = 12345;
        auto next = [&] { return seed = seed * 1103515245u + 12345u; };
        for (int section = 0; text.size() < 5'000'000; ++section) {
            if (section) text += ",\n";
            text += "  {\"index\": " + std::to_string(section) + ", \"start_sample\": " +
                    std::to_string(section * 96000) + ", \"notes\": [";
            for (int n = 0; n < 200; ++n) {
                if (n) text += ", ";
                text += "{\"sample\": " + std::to_string(next() % 10'000'000) +
                        ", \"duration\": " + std::to_string(next() % 48000) +
                        ", \"x\": " + std::to_string((next() % 20000) / 100.0 - 100.0) +
                        ", \"y\": " + std::to_string((next() % 20000) / 1000.0) +
                        ", \"button\": " + std::to_string(next() % 4) + "}";
            }
            text += "]}";
        }
        text += "\n]}\n";
        return text;
    }();
    return doc;
}

void BM_KestJson(benchmark::State& state) {
    const std::string& doc = chart_shaped_document();
    for (auto _ : state) benchmark::DoNotOptimize(kest::json::parse(doc));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
}

void BM_NlohmannJson(benchmark::State& state) {
    const std::string& doc = chart_shaped_document();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(doc));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(doc.size()));
}

// Both readers in one run, so the ratio compares like with like.
void BM_KestVsNlohmann(benchmark::State& state) {
    const std::string& doc = chart_shaped_document();
    using clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        benchmark::DoNotOptimize(kest::json::parse(doc));
        auto t1 = clock::now();
        benchmark::DoNotOptimize(nlohmann::json::parse(doc));
        auto t2 = clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["vs_nlohmann"] = theirs / ours;
}

BENCHMARK(BM_KestJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KestVsNlohmann)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
