// Feeds arbitrary bytes to the splitter of the handheld edition's striped sound files.
#include "convert/psp_atrac_audio.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        kest::convert::psp_atrac::split_striped_riff(kest::ByteSpan(data, size));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
