// Feeds arbitrary bytes to the PSS movie's ADS audio search and extraction.
#include "convert/pss_movie.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kest::ByteSpan bytes(data, size);
    kest::convert::find_ads_stream(bytes);
    kest::convert::extract_ads_audio(bytes);
    return 0;
}
