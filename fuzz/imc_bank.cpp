// Feeds arbitrary bytes to the IMC bank reader and decodes every subsong it accepts.
#include "filetypes/imc/imc_bank.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace imc = kest::filetypes::imc;
    const kest::ByteSpan bytes(data, size);
    try {
        for (const auto& subsong : imc::read_table(bytes)) {
            try {
                imc::find_loop_frames(subsong.bytes);
                imc::decode_subsong(subsong.bytes);
            } catch (const std::runtime_error&) {
            }
        }
    } catch (const std::runtime_error&) {
    }
    // The same bytes as one subsong, so the subsong checks see every header value.
    try {
        imc::find_loop_frames(bytes);
        imc::decode_subsong(bytes);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
