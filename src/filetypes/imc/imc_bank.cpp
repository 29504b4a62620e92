/*
 * Splits an IMC bank into its subsongs and decodes them. read_table reads the subsong count and
 * the table after it, and gives each subsong its own copy of the bytes up to the next entry's
 * offset. decode_subsong and find_loop_frames each take one subsong's bytes and read the same
 * 16-byte header: channel count, sample rate, blocks per chunk (k) and chunk count (m). Both walk
 * the same layout of rows, one k-block chunk per channel, so channel j of row r starts at 16 + (r
 * × channels + j) × 16k. decode_subsong throws on a bad header, while find_loop_frames answers
 * (-1, -1).
 */
#include "filetypes/imc/imc_bank.hpp"

#include "filetypes/imc/ps_adpcm.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

namespace kest::filetypes::imc {
namespace {

// Upper bound on the table's entry count, which keeps the table at most 4096 × 32 bytes plus the
// count word.
constexpr std::uint32_t max_subsongs = 4096;
constexpr std::size_t table_entry_size = 32;
constexpr std::size_t entry_name_size = 16;
constexpr std::size_t subsong_header_size = 16;
constexpr std::uint32_t max_channels = 8;
// The only sample rates decode_subsong accepts; any other header value is rejected.
constexpr std::array<std::uint32_t, 6> sample_rates = {11025, 16000, 22050, 32000, 44100, 48000};

struct SubsongHeader {
    std::uint32_t channels;
    std::uint32_t sample_rate;
    std::uint32_t blocks_per_chunk;
    std::uint32_t chunk_count;

    // Computed in 64 bits because a 32-bit block count times 16 can overflow 32 bits.
    std::uint64_t chunk_bytes() const { return std::uint64_t{blocks_per_chunk} * adpcm_block_size; }
    // One chunk per channel makes a row; callers check that channels is nonzero and divides
    // chunk_count before calling this.
    std::uint64_t rows() const { return chunk_count / channels; }
};

// Throwing here for a subsong under 16 bytes is what lets data_present subtract the header size
// from the size without wrapping.
SubsongHeader read_header(ByteSpan subsong) {
    if (subsong.size < subsong_header_size) {
        throw std::runtime_error("IMC subsong too small");
    }
    return {load_u32_le(subsong, 0), load_u32_le(subsong, 4), load_u32_le(subsong, 8), load_u32_le(subsong, 12)};
}

// True when the 16 × k × m data bytes the header announces are present. k × m fits in 64
// bits; the comparison avoids the multiplication by 16 that could overflow.
bool data_present(ByteSpan subsong, const SubsongHeader& header) {
    const std::uint64_t blocks = std::uint64_t{header.blocks_per_chunk} * header.chunk_count;
    return blocks <= (subsong.size - subsong_header_size) / adpcm_block_size;
}

}  // namespace

// Entries are 32 bytes from offset 4. Each holds a name of up to 16 bytes ending at the first NUL,
// the subsong offset and three parameters. Offsets must lie within the bank and never decrease,
// which keeps every range from one offset to the next inside the bank. Equal offsets give an empty
// subsong.
std::vector<Subsong> read_table(ByteSpan bank) {
    if (bank.size < 4) {
        throw std::runtime_error("IMC too small");
    }
    const std::uint32_t count = load_u32_le(bank, 0);
    if (count < 1 || count > max_subsongs) {
        throw std::runtime_error("Unreasonable IMC subsong count: " + std::to_string(count));
    }
    // Checked once before the loop so every entry read below stays inside the bank.
    if (!bank.fits(4, std::uint64_t{count} * table_entry_size)) {
        throw std::runtime_error("IMC table extends past end of file");
    }

    std::vector<Subsong> subsongs(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 4 + std::size_t{i} * table_entry_size;
        Subsong& subsong = subsongs[i];
        subsong.index = i;
        const auto* name = reinterpret_cast<const char*>(bank.data + entry);
        // A name filling all 16 bytes has no terminator and keeps all 16 characters.
        subsong.name.assign(name, std::find(name, name + entry_name_size, '\0'));
        subsong.offset = load_u32_le(bank, entry + 16);
        subsong.param_1 = load_u32_le(bank, entry + 20);
        subsong.param_2 = load_u32_le(bank, entry + 24);
        subsong.param_3 = load_u32_le(bank, entry + 28);
        if (subsong.offset > bank.size) {
            throw std::runtime_error("IMC subsong offset out of range: " + subsong.name);
        }
        if (i > 0 && subsong.offset < subsongs[i - 1].offset) {
            throw std::runtime_error("IMC subsong offsets are not ascending");
        }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t begin = subsongs[i].offset;
        const std::size_t end = i + 1 < count ? subsongs[i + 1].offset : bank.size;
        subsongs[i].bytes.assign(bank.data + begin, bank.data + end);
    }
    return subsongs;
}

DecodedSubsong decode_subsong(ByteSpan subsong) {
    const SubsongHeader header = read_header(subsong);
    if (header.channels < 1 || header.channels > max_channels) {
        throw std::runtime_error("Invalid IMC channel count");
    }
    if (std::find(sample_rates.begin(), sample_rates.end(), header.sample_rate) == sample_rates.end()) {
        throw std::runtime_error("Invalid IMC sample rate");
    }
    if (header.blocks_per_chunk == 0 || header.chunk_count == 0) {
        throw std::runtime_error("Invalid IMC block counts");
    }
    // Each row holds one chunk per channel, so m must split evenly: 2 channels and 6 chunks give 3
    // rows.
    if (header.chunk_count % header.channels != 0) {
        throw std::runtime_error("IMC total block count is not divisible by channel count");
    }
    if (!data_present(subsong, header)) {
        throw std::runtime_error("IMC subsong shorter than header predicts");
    }

    // The data is present, so every size below fits in memory.
    const auto chunk_bytes = static_cast<std::size_t>(header.chunk_bytes());
    const auto rows = static_cast<std::size_t>(header.rows());
    std::vector<std::vector<std::int16_t>> channels(header.channels);
    {
        // One buffer is refilled for each channel and freed at the end of this block, before the
        // output is built.
        std::vector<std::uint8_t> stream(rows * chunk_bytes);
        for (std::uint32_t j = 0; j < header.channels; ++j) {
            for (std::size_t r = 0; r < rows; ++r) {
                const std::size_t source =
                    subsong_header_size + (r * header.channels + j) * chunk_bytes;
                std::copy_n(subsong.data + source, chunk_bytes, stream.data() + r * chunk_bytes);
            }
            channels[j] = decode_adpcm(ByteSpan(stream));
        }
    }

    // Channels can decode to different lengths because decode_adpcm stops at its end flags per
    // channel. The longest sets the frame count, and the zero fill below pads the shorter ones.
    std::size_t frames = 0;
    for (const auto& channel : channels) {
        frames = std::max(frames, channel.size());
    }
    DecodedSubsong decoded;
    decoded.sample_rate = header.sample_rate;
    decoded.channels = header.channels;
    if (header.channels == 1) {
        decoded.samples = std::move(channels[0]);
        return decoded;
    }
    decoded.samples.assign(frames * header.channels, 0);
    for (std::uint32_t j = 0; j < header.channels; ++j) {
        const auto& channel = channels[j];
        for (std::size_t f = 0; f < channel.size(); ++f) {
            decoded.samples[f * header.channels + j] = channel[f];
        }
    }
    return decoded;
}

// Scans channel 0 only and counts frames as decode_adpcm does, stopping before a block flagged 7
// and after one flagged exactly 1, so the frame numbers match the decoded samples.
std::pair<std::int64_t, std::int64_t> find_loop_frames(ByteSpan subsong) {
    const SubsongHeader header = read_header(subsong);
    constexpr std::pair<std::int64_t, std::int64_t> no_loop{-1, -1};
    // The same structural checks as decode_subsong, without the channel limit or sample rate,
    // answering no loop instead of throwing.
    if (header.channels == 0 || header.blocks_per_chunk == 0 || header.chunk_count == 0 ||
        header.chunk_count % header.channels != 0 || !data_present(subsong, header)) {
        return no_loop;
    }

    // Channel 0's blocks in stream order: the first k blocks of every row.
    const auto chunk_bytes = static_cast<std::size_t>(header.chunk_bytes());
    const std::size_t row_bytes = chunk_bytes * header.channels;
    const std::size_t block_count = static_cast<std::size_t>(header.rows()) * header.blocks_per_chunk;
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    std::int64_t frames = 0;
    for (std::size_t i = 0; i < block_count; ++i) {
        const std::size_t row = i / header.blocks_per_chunk;
        const std::size_t block = i % header.blocks_per_chunk;
        // Byte 1 of a block holds its flags. With 2 channels and k = 2, block 3 is row 1, block 1,
        // so its flags sit at 16 + 64 + 16 + 1 = 97.
        const std::uint8_t flags = subsong[subsong_header_size + row * row_bytes + block * adpcm_block_size + 1];
        // Only the first block with the loop-start bit counts; the start is the frame count before
        // that block.
        if ((flags & adpcm_flag_loop_start) != 0 && !start) {
            start = frames;
        }
        // A block flagged 7 adds no frames, so a loop still open ends where the audio does.
        if (flags == adpcm_flag_end_before) {
            if (start && !end) {
                end = frames;
            }
            break;
        }
        frames += static_cast<std::int64_t>(adpcm_samples_per_block);
        // The end falls after this block's 28 frames, once both low bits are set and a start has
        // been seen.
        if ((flags & adpcm_flag_loop_end) == adpcm_flag_loop_end && start && !end) {
            end = frames;
        }
        if (flags == adpcm_flag_last) {
            break;
        }
    }
    // Requiring start before end drops a loop that begins and ends at the same frame, as when a
    // single block flagged 7 sets both.
    if (start && end && *start < *end) {
        return {*start, *end};
    }
    return no_loop;
}

}  // namespace kest::filetypes::imc
