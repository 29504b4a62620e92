// Hostile WAV files: the chunk walk both WAV readers share must either describe the file or
// throw its runtime error, and every chunk it reports must lie inside the data.
#include "convert/wav_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The fuzzer's bytes are the chunks; the RIFF header in front lets it reach the walk at once.
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    file.insert(file.end(), data, data + size);
    const kest::ByteSpan bytes(file);
    if (!kest::convert::is_riff_wave(bytes)) std::abort();
    try {
        const auto layout = kest::convert::walk_wav_chunks(bytes, {"truncated", "small format"});
        if (layout.has_data && !bytes.fits(layout.data_offset, layout.data_size)) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
