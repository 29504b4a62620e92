// Hostile CHC charts: the reader must either return a chart or throw its runtime error; no
// crash, no read past the data and no allocation beyond what the file could describe.
#include "filetypes/chc/chc_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const kest::ChartData chart = kest::filetypes::chc::read(kest::ByteSpan(data, size));
        (void)chart;
    } catch (const std::runtime_error&) {
    }
    return 0;
}
