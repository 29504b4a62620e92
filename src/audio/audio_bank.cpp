// The bank side of the audio manager: reading "audio.json" manifests, looking cues up and
// decoding them into the PCM store.

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <system_error>

#include "audio/audio_manager.hpp"
#include "audio/runtime_wav.hpp"
#include "core/json.hpp"
#include "core/json_number.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "media/pcm16_decode.hpp"

namespace kest {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void unsupported_manifest(const fs::path& folder) {
    throw std::runtime_error("Unsupported runtime audio manifest: " + folder.string());
}

// A whole number from the manifest: truncated toward zero; anything that is not a number or
// does not fit 64 bits gives `fallback`.
std::int64_t manifest_integer(const json::Value* value, std::int64_t fallback) {
    if (!value || !value->is_number()) return fallback;
    return json::truncate_to_int64(value->number).value_or(fallback);
}

std::int32_t manifest_int32(const json::Value* value) {
    const std::int64_t number = manifest_integer(value, 0);
    return number >= INT32_MIN && number <= INT32_MAX ? static_cast<std::int32_t>(number) : 0;
}

const json::Value* required(const json::Value& object, std::string_view key) { return &json::require(object, key); }

// A cue file must lie inside its bank folder: a manifest is data, and a file name that is
// absolute or climbs out with ".." could make us read (and hand FFmpeg) any file on the disk.
bool stays_inside_folder(const fs::path& relative) {
    if (relative.empty() || relative.has_root_path()) return false;
    const fs::path normal = relative.lexically_normal();
    return normal.empty() || *normal.begin() != "..";
}

// The path's text between double quotes, with quotes and backslashes escaped.
std::string quoted_path(const fs::path& path) {
    std::string out = "\"";
    for (const char c : path.string()) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

bool is_existing_directory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// A cue is read whole before it plays. A FIFO blocks the open until some writer comes, and a
// device such as /dev/zero never ends, so either would hang the thread that decodes it and,
// with it, a screen or the exit. The check follows links: a link to /dev/zero is refused too.
// A missing file is left to the open, whose message says so.
void refuse_irregular_file(const fs::path& file) {
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (!error && status.type() != fs::file_type::regular) {
        throw std::runtime_error("Runtime audio cue is not a regular file: " + file.string());
    }
}

// Frames a cue may come up short of its manifest before it counts as damaged: a tenth of a
// second, well above what one encoder frame or an FFmpeg version's trimming of the ends moves.
std::int64_t tolerated_shortfall(std::int32_t sample_rate) { return std::max<std::int64_t>(sample_rate / 10, 1); }

// One line for a damaged cue, whatever FFmpeg reported and however often: the cue still plays
// what could be decoded, padded with silence to its manifest's length.
void report_damage(const AudioCue& cue, const PcmBuffer& pcm, std::string damage) {
    const std::int64_t decoded = pcm.frame_count();
    const bool short_of_manifest = cue.frames > 0 && cue.frames - decoded > tolerated_shortfall(pcm.sample_rate);
    if (damage.empty() && !short_of_manifest) return;
    if (damage.empty()) damage = "the file ends early";
    std::string line = "[Kest Runtime] Damaged audio cue " + cue.file.string() + ": " + damage + "; " +
                       std::to_string(decoded) + " frames decoded";
    if (cue.frames > 0) line += " of " + std::to_string(cue.frames);
    log_err(line);
}

void check_bank_folder(const fs::path& folder) {
    if (!is_existing_directory(folder)) throw std::runtime_error("Converted audio bank directory not found: " + folder.string());
    const fs::path manifest = folder / "audio.json";
    if (!is_existing_file(manifest)) throw std::runtime_error("Converted audio manifest not found: " + manifest.string());
}

}  // namespace

bool AudioManager::read_audio_manifest(const fs::path& folder, bool replace, std::string_view only_name,
                                       std::string_view prefix) {
    const json::Value root = json::read_file(folder / "audio.json");
    const json::Value& format = json::require(root, "format");
    if (!format.is_string() || format.string != "kest-audio") unsupported_manifest(folder);
    const json::Value& version = json::require(root, "version");
    if (!version.is_number() || std::trunc(version.number) != 1.0) unsupported_manifest(folder);
    const json::Value& cue_list = json::as_array(json::require(root, "cues"));

    for (const json::Value& element : cue_list.array) {
        const std::string& name = json::as_string(json::require(element, "name"));
        const std::string key = std::string(prefix) + name;
        const std::string& file = json::as_string(json::require(element, "file"));
        const fs::path relative = path_from_utf8(file);
        if (!stays_inside_folder(relative)) {
            log_err("[Kest Runtime] Skipped audio cue " + key + ": its file leaves the bank folder: " + file);
            continue;
        }
        AudioCue cue;
        cue.file = (folder / relative).lexically_normal();
        if (key.empty() || !is_existing_file(cue.file)) {
            throw std::runtime_error("Runtime audio cue is missing its file: " + key);
        }
        std::string codec;
        if (const json::Value* codec_value = element.find("codec")) codec = json::as_string(*codec_value);
        if (codec.empty()) {
            codec = cue.file.extension().string();
            if (!codec.empty() && codec.front() == '.') codec.erase(0, 1);
        }
        cue.codec = ascii_lower(codec);
        if (cue.codec != "wav" && cue.codec != "flac" && cue.codec != "opus") {
            throw std::runtime_error("Unsupported runtime audio codec: " + cue.codec);
        }

        cue.frames = manifest_integer(required(element, "frames"), 0);
        cue.loop_start_frame = manifest_integer(element.find("loop_start_frame"), -1);
        cue.loop_end_frame = manifest_integer(element.find("loop_end_frame"), -1);
        cue.sample_rate = manifest_int32(required(element, "sample_rate"));
        cue.channels = manifest_int32(required(element, "channels"));

        if (replace && (only_name.empty() || only_name == name)) {
            pcm_store_.erase(key);
            cues_.insert_or_assign(key, std::move(cue));
        } else {
            cues_.try_emplace(key, std::move(cue));
        }
    }
    if (cues_.empty()) throw std::runtime_error("Runtime audio manifest contains no cues: " + folder.string());
    return true;
}

bool AudioManager::load_audio_bank(const fs::path& folder, std::string* error_out) {
    for (auto& channel : channels_) stop_channel(channel);
    stop_decode_worker();
    cues_.clear();
    pcm_store_.clear();
    try {
        check_bank_folder(folder);
        read_audio_manifest(folder, true, "", "");
    } catch (const std::exception& error) {
        log_err(std::string("Converted audio bank load failed: ") + error.what());
        if (error_out) *error_out = error.what();
        bank_loaded_ = false;
        cues_.clear();
        pcm_store_.clear();
        return false;
    }
    bank_loaded_ = true;
    log_out("[Kest Runtime] Audio source: Converted audio " + quoted_path(folder) +
            " cues=" + std::to_string(cues_.size()));
    return true;
}

bool AudioManager::add_audio_bank(const fs::path& folder, std::string_view only_name, std::string_view prefix,
                                  std::string* error_out) {
    const std::size_t before = cues_.size();
    try {
        check_bank_folder(folder);
        read_audio_manifest(folder, !only_name.empty(), only_name, prefix);
    } catch (const std::exception& error) {
        log_err(std::string("Converted audio bank merge failed: ") + error.what());
        if (error_out) *error_out = error.what();
        return false;
    }
    bank_loaded_ = true;
    log_out("[Kest Runtime] Additional audio source: " + quoted_path(folder) +
            " cues=" + std::to_string(cues_.size() - before));
    return true;
}

const AudioCue* AudioManager::find_cue(std::string_view name) const {
    if (const auto exact = cues_.find(std::string(name)); exact != cues_.end()) return &exact->second;
    const std::string wanted = ascii_upper(std::string(name));
    for (const auto& [key, cue] : cues_) {
        if (ascii_upper(key) == wanted) return &cue;
    }
    return nullptr;
}

std::int64_t AudioManager::cue_length_frames(std::string_view name) const {
    if (const auto stored = pcm_store_.find(std::string(name)); stored != pcm_store_.end()) {
        return stored->second.frame_count();
    }
    const AudioCue* cue = find_cue(name);
    return cue ? cue->frames : 0;
}

bool AudioManager::is_cue_preloaded(std::string_view name) const {
    return pcm_store_.contains(std::string(name));
}

bool AudioManager::preload_cue(std::string_view name, std::string* error_out) {
    if (!bank_loaded_) return false;
    const std::string key(name);
    if (pcm_store_.contains(key)) return true;
    const AudioCue* cue = find_cue(name);
    if (!cue) return report_error("Audio cue not found: " + key, error_out);
    try {
        PcmBuffer pcm = decode_cue(*cue);
        log_out("Preloaded runtime audio cue: " + key + " rate=" + std::to_string(pcm.sample_rate) +
                " channels=" + std::to_string(pcm.channels) + " samples=" + std::to_string(pcm.frame_count()));
        pcm_store_.insert_or_assign(key, std::move(pcm));
    } catch (const std::exception& error) {
        return report_error("Runtime audio preload failed for " + key + ": " + error.what(), error_out);
    }
    return true;
}

PcmBuffer AudioManager::decode_cue(const AudioCue& cue) const { return decode_audio_cue(cue); }

PcmBuffer decode_audio_cue(const AudioCue& cue, const std::atomic<bool>* cancel) {
    refuse_irregular_file(cue.file);
    PcmBuffer pcm;
    std::string damage;
    if (cue.codec == "wav") {
        pcm = read_runtime_wav(cue.file);
    } else {
        // Decoded in this process: an FFmpeg child per cue cost a screen seconds on a busy
        // machine. The demuxer is fixed by the codec, so a cue file is never probed as anything else.
        media::Pcm16Audio decoded;
        try {
            decoded = cue.codec == "flac" ? media::decode_pcm16(cue.file, "FLAC", "flac", cancel)
                                         : media::decode_pcm16(cue.file, "Opus", "ogg", cancel);
        } catch (const media::DecodeCancelled&) {
            throw;
        } catch (const std::exception& error) {
            throw std::runtime_error("FFmpeg failed to decode runtime audio: " + cue.file.string() + ": " +
                                     error.what());
        }
        pcm.sample_rate = decoded.sample_rate;
        pcm.channels = decoded.channels;
        pcm.samples = std::move(decoded.samples);
        damage = std::move(decoded.damage);
    }
    if (cue.sample_rate > 0 && cue.sample_rate != pcm.sample_rate) {
        throw std::runtime_error("Runtime audio sample rate does not match its manifest: " + cue.file.string());
    }
    if (cue.channels > 0 && cue.channels != pcm.channels) {
        throw std::runtime_error("Runtime audio channel count does not match its manifest: " + cue.file.string());
    }
    report_damage(cue, pcm, std::move(damage));
    // The manifest's length wins: the converter pads or trims to the game's own frame count.
    if (cue.frames > 0 && pcm.channels > 0) {
        pcm.samples.resize(static_cast<std::size_t>(cue.frames) * static_cast<std::size_t>(pcm.channels));
    }
    return pcm;
}

}  // namespace kest
