/*
 * Converts a PSS movie into a faststart video file through FFmpeg. The movie is first copied to a
 * uniquely named temporary file. Any Sony ADS audio carried in private-stream-1 packets is located
 * by its "SShd" header, gathered from every packet with the same substream id, and trimmed to a
 * checked ADS block, which goes into a second temporary file. FFmpeg is then tried with up to four
 * combinations of demuxer and video encoder until one produces the output. Both temporary files
 * are removed on every way out.
 */
#include "convert/pss_movie.hpp"

#include "convert/ffmpeg_tools.hpp"
#include "core/atomic_file.hpp"
#include "core/process_runner.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace kest::convert {
namespace {

namespace fs = std::filesystem;

// The MPEG start-code prefix followed by the private-stream-1 stream id.
constexpr std::uint8_t private_stream_1[4] = {0x00, 0x00, 0x01, 0xBD};
// The ADS header ends after "SShd" fields, "SSbd" at 32 and the 4-byte data size at 36.
constexpr std::size_t ads_header_size = 40;
// "SShd" must begin within the first 32 payload bytes of a packet for that packet to count as the
// audio's first.
constexpr std::size_t ads_search_window = 32;

// Shared by every thread that makes temporary paths, so each call gets a distinct number.
std::atomic<std::uint64_t> pss_temp_counter{0};

bool text_at(ByteSpan bytes, std::size_t offset, std::string_view text) {
    return bytes.fits(offset, text.size()) && std::memcmp(bytes.data + offset, text.data(), text.size()) == 0;
}

// The first occurrence of `text` that lies wholly inside [begin, end), or nothing.
std::optional<std::size_t> find_text(ByteSpan bytes, std::size_t begin, std::size_t end, std::string_view text) {
    // No bounds are checked here: callers pass a begin and end no greater than bytes.size.
    const auto* first = bytes.data + begin;
    const auto* last = bytes.data + end;
    const auto* found = std::search(first, last, text.begin(), text.end());
    if (found == last) return std::nullopt;
    return static_cast<std::size_t>(found - bytes.data);
}

struct PesPacket {
    std::size_t payload;  // absolute offset of the payload's first byte
    std::size_t end;      // absolute offset just past the packet
};

// The private-stream-1 packet starting at `i`, or nothing when there is none or its header is
// unusable. MPEG-2 headers give their length; MPEG-1 headers are walked field by field.
std::optional<PesPacket> private_stream_packet(ByteSpan bytes, std::size_t i) {
    if (!text_at(bytes, i, std::string_view(reinterpret_cast<const char*>(private_stream_1), 4)) ||
        !bytes.fits(i, 6)) {
        return std::nullopt;
    }
    // The PES packet length is the big-endian count of the bytes that follow these six.
    const std::size_t length = (std::size_t{bytes[i + 4]} << 8) | bytes[i + 5];
    if (length == 0 || !bytes.fits(i + 6, length)) return std::nullopt;
    const std::size_t end = i + 6 + length;

    // "10" in the top two bits marks an MPEG-2 header. Byte 8 holds its remaining length, so a
    // value of 5 puts the payload at i + 14.
    if ((bytes[i + 6] & 0xC0) == 0x80) {
        if (end - i < 9) return std::nullopt;
        const std::size_t payload = i + 9 + bytes[i + 8];
        if (payload > end) return std::nullopt;
        return PesPacket{payload, end};
    }
    std::size_t q = i + 6;
    while (q < end && bytes[q] == 0xFF) ++q;
    if (q >= end) return std::nullopt;
    // "01" in the top bits opens the two-byte STD buffer field.
    if (end - q >= 2 && (bytes[q] & 0xC0) == 0x40) q += 2;
    if (q >= end) return std::nullopt;
    const std::uint8_t marker = bytes[q];
    // "0010" means a PTS alone (5 bytes), "0011" a PTS and DTS (10 bytes), and 0x0F neither (1
    // byte). Any other byte is taken as the start of the payload.
    if ((marker & 0xF0) == 0x20) {
        q += 5;
    } else if ((marker & 0xF0) == 0x30) {
        q += 10;
    } else if (marker == 0x0F) {
        q += 1;
    }
    if (q > end) return std::nullopt;
    return PesPacket{q, end};
}

// A usable ADS block: "SShd", a sample format FFmpeg knows (0 to 2), a rate, 1 to 8 channels,
// "SSbd" and all of its announced data.
bool valid_ads_block(const std::vector<std::uint8_t>& block) {
    if (block.size() < ads_header_size) return false;
    const ByteSpan bytes(block);
    // Held in 64 bits so that 40 + data_size cannot wrap around in the comparison below. The other
    // fields sit at 8 (format), 12 (rate) and 16 (channels).
    const std::uint64_t data_size = load_u32_le(bytes, 36);
    const std::uint32_t channels = load_u32_le(bytes, 16);
    return text_at(bytes, 0, "SShd") && load_u32_le(bytes, 8) <= 2 && load_u32_le(bytes, 12) != 0 &&
           channels >= 1 && channels <= 8 && text_at(bytes, 32, "SSbd") &&
           ads_header_size + data_size <= block.size();
}

// Removes the temporary files on every way out, ignoring errors: nothing useful can be done
// about a temporary file that will not go.
class TemporaryFiles {
public:
    explicit TemporaryFiles(std::vector<fs::path> paths) : paths_(std::move(paths)) {}
    ~TemporaryFiles() { remove(); }
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;

    void remove() {
        for (const auto& path : paths_) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }

private:
    std::vector<fs::path> paths_;
};

}  // namespace

fs::path make_pss_temp_path(const fs::path& folder, const std::string& extension) {
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    // The counter keeps two paths made within the same clock tick apart.
    const std::uint64_t number = pss_temp_counter.fetch_add(1);
    return folder / ("kest_pss_" + std::to_string(ticks) + "_" + std::to_string(number) + extension);
}

void write_pss_temp_file(const fs::path& path, ByteSpan bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Could not create temporary PSS file: " + path.string());
    out.write(reinterpret_cast<const char*>(bytes.data), static_cast<std::streamsize>(bytes.size));
    out.close();
    if (!out) throw std::runtime_error("Could not write temporary PSS file: " + path.string());
}

AdsStreamLocation find_ads_stream(ByteSpan bytes) {
    // Every byte offset is tried, not only packet boundaries.
    for (std::size_t i = 0; bytes.fits(i, 6); ++i) {
        const auto packet = private_stream_packet(bytes, i);
        if (!packet) continue;
        const std::size_t window = std::min(ads_search_window, packet->end - packet->payload);
        if (window < 4) continue;
        const auto header = find_text(bytes, packet->payload, packet->payload + window, "SShd");
        if (!header) continue;
        // The substream id is the first byte before the header whose top five bits are 10100 (0xA0
        // to 0xA7). Both the id and the header are kept as offsets from the payload start, so the
        // same offsets can be applied to every packet.
        for (std::size_t j = packet->payload; j < *header; ++j) {
            if ((bytes[j] & 0xF8) == 0xA0) {
                return AdsStreamLocation{bytes[j], *header - packet->payload, j - packet->payload, true};
            }
        }
    }
    return {};
}

std::vector<std::uint8_t> extract_ads_audio(ByteSpan bytes) {
    const AdsStreamLocation location = find_ads_stream(bytes);
    if (!location.found || bytes.size < 6) return {};

    std::vector<std::uint8_t> gathered;
    for (std::size_t i = 0; bytes.fits(i, 6);) {
        const auto packet = private_stream_packet(bytes, i);
        // A packet counts only when it is long enough for both offsets and carries the same id at
        // the same place. Its bytes from the header offset to its end are appended, and the scan
        // resumes just after it.
        if (packet && packet->payload + location.header_offset <= packet->end &&
            packet->payload + location.id_offset < packet->end && bytes[packet->payload + location.id_offset] == location.id) {
            gathered.insert(gathered.end(), bytes.data + packet->payload + location.header_offset,
                            bytes.data + packet->end);
            i = packet->end;
        } else {
            ++i;
        }
    }

    // The gathered bytes are cut to start at their first "SShd". Once validated, they are cut to
    // 40 bytes plus the announced data size, which drops any trailing padding.
    const auto header = find_text(ByteSpan(gathered), 0, gathered.size(), "SShd");
    if (!header) return {};
    gathered.erase(gathered.begin(), gathered.begin() + static_cast<std::ptrdiff_t>(*header));
    if (!valid_ads_block(gathered)) return {};
    gathered.resize(ads_header_size + load_u32_le(ByteSpan(gathered), 36));
    return gathered;
}

std::vector<std::string> build_pss_ffmpeg_arguments(const fs::path& pss_path, const fs::path& ads_path,
                                                    const fs::path& output_path, bool force_mpeg_demuxer,
                                                    bool use_libx264) {
    // An empty ADS path means there is no extracted audio. The second input is left out and the
    // movie's own first audio stream is mapped, and the "?" lets a silent movie still convert.
    const bool has_ads = !ads_path.empty();
    std::vector<std::string> arguments = {"-nostdin", "-y", "-hide_banner", "-loglevel", "error"};
    if (force_mpeg_demuxer) arguments.insert(arguments.end(), {"-f", "mpeg"});
    arguments.insert(arguments.end(), {"-i", ffmpeg_path_argument(pss_path)});
    if (has_ads) arguments.insert(arguments.end(), {"-f", "ads", "-i", ffmpeg_path_argument(ads_path)});
    arguments.insert(arguments.end(), {"-map", "0:v:0", "-map", has_ads ? "1:a:0" : "0:a:0?"});
    if (use_libx264) {
        arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", "18"});
    } else {
        arguments.insert(arguments.end(), {"-c:v", "mpeg4", "-q:v", "2"});
    }
    arguments.insert(arguments.end(), {"-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-ar", "48000"});
    // The ADS audio can end before the picture: pad it with silence up to the video's end.
    if (has_ads) arguments.insert(arguments.end(), {"-af", "apad", "-shortest"});
    arguments.insert(arguments.end(), {"-movflags", "+faststart", ffmpeg_path_argument(output_path)});
    return arguments;
}

void convert_pss_movie(ByteSpan pss, const fs::path& output_path, const fs::path& ffmpeg_path) {
    if (pss.empty()) throw std::runtime_error("Cannot convert an empty PSS movie");
    const fs::path folder = output_path.parent_path();
    if (!folder.empty()) create_folders(folder);

    const fs::path pss_temp = make_pss_temp_path(folder, ".pss");
    const fs::path ads_temp = make_pss_temp_path(folder, ".ads");
    // The temporaries are registered before the first write, so both go even if writing or
    // extraction throws. Removing an ADS path that was never written fails silently.
    TemporaryFiles temporaries({pss_temp, ads_temp});
    write_pss_temp_file(pss_temp, pss);

    const std::vector<std::uint8_t> ads = extract_ads_audio(pss);
    // Finding "SShd" anywhere after extraction failed means the movie does carry ADS audio.
    // Converting without it would silently lose the sound, so the conversion fails instead.
    if (ads.empty() && find_text(pss, 0, pss.size, "SShd")) {
        throw std::runtime_error("PSS movie contains Sony ADS audio, but Kest could not extract it: " +
                                 output_path.string());
    }
    if (!ads.empty()) write_pss_temp_file(ads_temp, ads);

    // Some movies are only recognised with the MPEG demuxer forced, and an FFmpeg without
    // libx264 still has its own MPEG-4 encoder.
    constexpr std::pair<bool, bool> attempts[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    bool converted = false;
    for (const auto& [force_mpeg_demuxer, use_libx264] : attempts) {
        std::error_code ignored;
        // Output from a failed earlier attempt is deleted first, so the is_regular_file check sees
        // only what this run wrote.
        fs::remove(output_path, ignored);
        const auto arguments = build_pss_ffmpeg_arguments(pss_temp, ads.empty() ? fs::path() : ads_temp, output_path,
                                                          force_mpeg_demuxer, use_libx264);
        if (run_process(ffmpeg_path, arguments, false) == 0 && fs::is_regular_file(output_path)) {
            converted = true;
            break;
        }
    }
    // The temporaries go before any throw. The destructor's second removal finds nothing and
    // ignores that.
    temporaries.remove();
    if (!converted) {
        std::error_code ignored;
        fs::remove(output_path, ignored);
        throw std::runtime_error("FFmpeg failed to convert PSS movie: " + output_path.string());
    }
}

}  // namespace kest::convert
