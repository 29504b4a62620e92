// Feeds arbitrary bytes to the SSQ reader: it must return a sequence or throw DecodeError,
// never crash, read out of bounds or allocate from an unchecked count.

#include "filetypes/ssq/ssq.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        kest::filetypes::ssq::parse_ssq(kest::ByteSpan(data, size));
    } catch (const kest::filetypes::ssq::DecodeError&) {
    }
    return 0;
}
