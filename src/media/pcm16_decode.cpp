/*
 * Decodes an audio file into one buffer of interleaved signed 16-bit samples. decode_pcm16 pulls
 * decoded frames from a MediaStream one at a time. convert_frame picks a per-sample converter from
 * each frame's sample format, and interleave writes that frame's samples straight into the tail of
 * the growing output vector. The first frame fixes the channel count and rate that every later
 * frame must match.
 */
#include "media/pcm16_decode.hpp"

#include "media/media_stream.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/common.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kest::media {

namespace {

// The conversions libswresample applies when FFmpeg's filter graph turns a decoder's samples
// into pcm_s16le; the same rounding keeps the cues identical to what the importer verified.
std::int16_t from_float(double value) {
    // The clamp to ±65536 keeps the double inside int range before the cast, and av_clip_int16
    // then saturates to -32768..32767. For example, a float sample of 1.0 arrives here as 32768
    // and comes out as 32767.
    return static_cast<std::int16_t>(av_clip_int16(static_cast<int>(std::clamp(value, -65536.0, 65536.0))));
}
struct FromU8 {
    // Moves the unsigned midpoint 0x80 to zero and scales by 256, so 0 gives -32768, 128 gives 0
    // and 255 gives 32512.
    std::int16_t operator()(std::uint8_t v) const { return static_cast<std::int16_t>((v - 0x80) * 256); }
};
struct FromS16 {
    std::int16_t operator()(std::int16_t v) const { return v; }
};
struct FromS32 {
    // Keeps only the top 16 bits, so 0x7FFFFFFF gives 32767 and 0x00010000 gives 1.
    std::int16_t operator()(std::int32_t v) const { return static_cast<std::int16_t>(v >> 16); }
};
struct FromFloat {
    // Scales to the 16-bit range and rounds to nearest. For example, 0.5 gives 16384 and -1.0
    // gives -32768, while 1.0 gives 32768 and is saturated by from_float.
    std::int16_t operator()(float v) const { return from_float(static_cast<double>(std::lrintf(v * 32768.0f))); }
};
struct FromDouble {
    std::int16_t operator()(double v) const { return from_float(static_cast<double>(std::lrint(v * 32768.0))); }
};

// Writes nb_samples * channels samples at `out`, which the caller must already have sized. Planar
// input reads one plane per channel and scatters it with stride `channels`; for stereo, frame 3 of
// channel 1 lands at index 7. Packed input is already interleaved and is copied in order.
template <typename Sample, typename Convert>
void interleave(const AVFrame& frame, bool planar, int channels, std::int16_t* out, Convert convert) {
    const auto frames = static_cast<std::size_t>(frame.nb_samples);
    const auto width = static_cast<std::size_t>(channels);
    if (planar) {
        for (std::size_t c = 0; c < width; ++c) {
            const auto* plane = reinterpret_cast<const Sample*>(frame.extended_data[c]);
            for (std::size_t f = 0; f < frames; ++f) out[f * width + c] = convert(plane[f]);
        }
    } else {
        const auto* packed = reinterpret_cast<const Sample*>(frame.extended_data[0]);
        for (std::size_t i = 0; i < frames * width; ++i) out[i] = convert(packed[i]);
    }
}

// False for a sample format no audio decoder of ours produces.
bool convert_frame(const AVFrame& frame, int channels, std::int16_t* out) {
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    // av_get_packed_sample_fmt folds each planar format onto its packed twin, so one case serves
    // both layouts. The `planar` flag, taken from the original format, tells interleave how to
    // read the data. Any other format, such as 64-bit integers, returns false.
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: interleave<std::uint8_t>(frame, planar, channels, out, FromU8{}); return true;
    case AV_SAMPLE_FMT_S16: interleave<std::int16_t>(frame, planar, channels, out, FromS16{}); return true;
    case AV_SAMPLE_FMT_S32: interleave<std::int32_t>(frame, planar, channels, out, FromS32{}); return true;
    case AV_SAMPLE_FMT_FLT: interleave<float>(frame, planar, channels, out, FromFloat{}); return true;
    case AV_SAMPLE_FMT_DBL: interleave<double>(frame, planar, channels, out, FromDouble{}); return true;
    default: return false;
    }
}

}  // namespace

Pcm16Audio decode_pcm16(const std::filesystem::path& path, std::string_view container, const char* demuxer,
                        const std::atomic<bool>* cancel) {
    // keep_reading_damaged lets decoding continue past errors inside the stream; what was reported
    // is collected in damage() and copied out at the end.
    const std::unique_ptr<MediaStream> stream = MediaStream::open(
        path, StreamKind::audio,
        StreamOptions{.container = container, .demuxer = demuxer, .cancel = cancel, .keep_reading_damaged = true});
    const std::string name(container);
    if (!stream) throw std::runtime_error(ffmpeg_error_message("Find " + name + " audio stream", AVERROR_STREAM_NOT_FOUND));

    Pcm16Audio audio;
    while (stream->next_frame()) {
        // Cancellation is checked once per decoded frame, before that frame is used.
        if (cancel != nullptr && cancel->load()) throw DecodeCancelled();
        const AVFrame& frame = *stream->frame();
        const int channels = frame.ch_layout.nb_channels;
        // A frame with no channels or no rate cannot be laid out, so it is reported as invalid
        // data rather than converted.
        if (channels <= 0 || frame.sample_rate <= 0)
            throw std::runtime_error(ffmpeg_error_message("Decode " + name + " audio", AVERROR_INVALIDDATA));
        // channels == 0 marks that no frame has been taken yet. The first frame sets the format,
        // and any later change throws instead of mixing layouts in one buffer.
        if (audio.channels == 0) {
            audio.channels = channels;
            audio.sample_rate = frame.sample_rate;
        } else if (audio.channels != channels || audio.sample_rate != frame.sample_rate) {
            throw std::runtime_error("Decode " + name + " audio failed: the format changes within the stream");
        }
        const auto frames = static_cast<std::size_t>(frame.nb_samples);
        const std::size_t at = audio.samples.size();
        // The vector grows before conversion, and `at` is the old end. Each frame appends in
        // place, so a 1024-sample stereo frame adds 2048 entries.
        audio.samples.resize(at + frames * static_cast<std::size_t>(channels));
        if (!convert_frame(frame, channels, audio.samples.data() + at))
            throw std::runtime_error(ffmpeg_error_message("Decode " + name + " audio", AVERROR_PATCHWELCOME));
    }
    // When no frame was decoded, the codec context still supplies the format, and `samples` stays
    // empty.
    if (audio.channels == 0) {
        // A stream without a single frame still has a format to report.
        audio.channels = stream->codec()->ch_layout.nb_channels;
        audio.sample_rate = stream->codec()->sample_rate;
    }
    // An empty text means nothing was reported while reading.
    audio.damage = stream->damage().text();
    return audio;
}

}  // namespace kest::media
