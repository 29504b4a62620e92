#include "convert/work_folder.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace kest::convert {

namespace {
// The clock alone can repeat within one tick; the counter keeps names unique in the process.
std::atomic<std::uint64_t> work_dir_counter{0};
}  // namespace

std::filesystem::path make_temp_work_dir(const std::filesystem::path& base) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::uint64_t number = work_dir_counter.fetch_add(1);
    const auto folder = base / ("kest_psp_atrac_" + std::to_string(ticks) + "_" + std::to_string(number));
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace kest::convert
