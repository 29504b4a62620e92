// Seeds of the sound readers: an IMC bank, WAV files, the handheld edition's striped sound
// files and the ADS audio of a PS2 movie.
#include "seed_folders.hpp"

#include "filetypes/imc/ps_adpcm.hpp"
#include "support/ads_builder.hpp"
#include "support/atrac_builder.hpp"
#include "support/imc_builder.hpp"
#include "support/ps_adpcm_encoder.hpp"
#include "support/pss_builder.hpp"
#include "support/wav_builder.hpp"

namespace kest::test {

namespace {

// The wav_chunks target puts "RIFF", a size and "WAVE" in front of its input.
std::string chunks_of(const std::string& wav) { return wav.substr(12); }

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace

void write_sound_seeds(SeedFolders& seeds) {
    // 8 blocks of stereo 22050 Hz looping from block 1 to block 4, and 4 blocks of mono 48 kHz.
    Bytes left = encode_ps_adpcm(test_waveform(28 * 8, 9000, 60));
    const Bytes right = encode_ps_adpcm(test_waveform(28 * 8, 4000, 25));
    set_adpcm_flags(left, 1, filetypes::imc::adpcm_flag_loop_start);
    set_adpcm_flags(left, 4, filetypes::imc::adpcm_flag_loop_end);
    const Bytes mono = encode_ps_adpcm(test_waveform(28 * 4));
    seeds.write("imc_bank", "two_subsongs.imc",
                build_imc_bank({{"bgm_main", imc_subsong(22050, 2, {left, right}), 11, 12, 13},
                                {"se", imc_subsong(48000, 1, {mono}), 21, 22, 23}}));
    seeds.write("imc_bank", "one_subsong.imc", imc_subsong(48000, 1, {mono}));

    seeds.write("wav_chunks", "pcm16_stereo", chunks_of(pcm16_wav(48000, 2, {1, -1, 200, -200, 3000, -3000})));
    seeds.write("wav_chunks", "extensible_with_list",
                chunks_of(build_riff_wave({{"LIST", std::string("INFOISFT\x04\x00\x00\x00kest", 16)},
                                           {"fmt ", wav_extensible_fmt_body(1, 1, 44100, 16)},
                                           {"data", pcm16_bytes({5, 6, 7})}})));

    seeds.write("psp_stripes", "one_stream", riff_stream(200));
    // One stripe of each stream: the smallest file that is striped at all.
    seeds.write("psp_stripes", "two_streams", stripe_streams({riff_stream(10240, 0x0270, 1), riff_stream(120, 0x0270, 2)}));

    const Bytes ads = build_ads(22050, 1, 512, encode_ps_adpcm(test_waveform(28 * 4), 0), 2);
    seeds.write("pss_ads", "mpeg2_packets", concat(ads_packets(ads, 64)));
    Bytes prefixed = {0xA0, 0, 0, 0};
    prefixed.insert(prefixed.end(), ads.begin(), ads.end());
    seeds.write("pss_ads", "mpeg1_packet_after_a_pack_header",
                concat({{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00}, private_stream_packet_mpeg1(prefixed, 0x21, 2, true)}));
}

}  // namespace kest::test
