// Feeds arbitrary bytes to the XGM package reader, then decodes every embedded texture it
// reports, which must lie inside the bytes.
#include "filetypes/imx/imx_decoder.hpp"
#include "filetypes/xgm/xgm_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace xgm = kest::filetypes::xgm;
    const kest::ByteSpan bytes(data, size);
    try {
        const xgm::XgmFile file = xgm::parse_xgm(bytes);
        for (const xgm::XgmTexture& texture : file.textures) {
            if (!bytes.fits(texture.data_offset, texture.size)) std::abort();
            try {
                kest::filetypes::imx::decode(bytes.subspan(texture.data_offset, texture.size));
            } catch (const kest::filetypes::imx::DecodeError&) {
            }
        }
        for (const xgm::XgmModel& model : file.models) {
            if (!bytes.fits(model.data_offset, model.size)) std::abort();
        }
    } catch (const xgm::DecodeError&) {
    }
    return 0;
}
