#include "filetypes/chc/chc_reader.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kest::filetypes::chc {

namespace {

// PS2 charts whose header word is at least this carry their own audio mix.
constexpr std::uint32_t first_header_with_audio_mix = 0x1500;
constexpr std::size_t imc_path_offset = 36;
constexpr std::size_t imc_path_width = 256;
constexpr std::size_t frames_offset = 292;
constexpr std::size_t extra_cue_count_offset = 316;
constexpr std::size_t audio_mix_offset = 324;
constexpr std::size_t speed_factor_offset = 388;
constexpr std::size_t ps2_cue_count_offset = 392;
constexpr std::uint64_t ps2_cue_size = 48;
constexpr std::uint64_t extra_cue_size = 96;
constexpr std::uint32_t max_section_count = 256;
constexpr std::uint64_t max_charts_per_section = 4096;
constexpr std::uint32_t max_extra_charts_per_section = 4;
constexpr std::uint32_t energy_damage_record_count = 20;
constexpr std::size_t name_width = 16;

// The bonus disc stores no factors; every phase of every player plays with these.
constexpr EnergyDamageFactors extra_disc_factors{0.5f, 0.03f, 0.04f, 0.04f, 0.05f, 0.05f, 1.0f, 1.0f};

std::string hex_upper(std::uint64_t value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
    std::string text(digits, result.ptr);
    for (char& c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::uint32_t u32_at(ByteSpan bytes, std::uint64_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data + offset, sizeof value);
    return value;  // the format is little-endian, like every platform we build for
}

bool in_section_range(std::uint32_t count) { return count >= 1 && count <= max_section_count; }

// The bonus disc's layout has no marker of its own: it is recognised by a cue count at 316
// that, with 96-byte cue entries, lands exactly on a section count and a "CHLS" record.
bool is_extra_layout(ByteSpan bytes) {
    if (bytes.size < 324 || u32_at(bytes, 0) != tag_word("SNGS")) return false;
    const std::uint64_t cue_count = u32_at(bytes, extra_cue_count_offset);
    if (!in_section_range(static_cast<std::uint32_t>(cue_count))) return false;
    const std::uint64_t sections_at = 320 + extra_cue_size * cue_count;
    if (bytes.size < sections_at + 8) return false;
    return in_section_range(u32_at(bytes, sections_at)) && u32_at(bytes, sections_at + 4) == tag_word("CHLS");
}

// Lists are reserved for at most as many records as the rest of the file could hold.
template <typename Record>
void reserve_bounded(std::vector<Record>& list, std::uint64_t count, std::uint64_t remaining,
                     std::uint64_t record_size) {
    list.reserve(static_cast<std::size_t>(std::min(count, remaining / record_size)));
}

void read_extra_layout(Reader& reader, ChartData& chart) {
    reader.seek(frames_offset);
    FrameRange* const ranges[] = {&chart.win_a, &chart.win_b, &chart.lose_pre};
    for (FrameRange* range : ranges) {
        range->first_frame = static_cast<float>(reader.read_u32());
        range->last_frame = static_cast<float>(reader.read_u32());
    }
    chart.lose_post = chart.lose_pre;

    reader.seek(extra_cue_count_offset);
    const std::uint32_t cue_count = reader.read_u32();
    reserve_bounded(chart.cues, cue_count, reader.size() - reader.position(), extra_cue_size);
    for (std::uint32_t i = 0; i < cue_count; ++i) chart.cues.push_back(reader.read_cue_extra());

    const std::size_t count_offset = reader.position();
    const std::uint32_t section_count = reader.read_u32();
    if (!in_section_range(section_count)) Reader::fail("Unreasonable Strumlord Extra SongSection count", count_offset);
    chart.sections.reserve(section_count);
    for (std::uint32_t i = 0; i < section_count; ++i) chart.sections.push_back(reader.read_chart_list_extra());
    if (reader.position() != reader.size())
        Reader::fail("Unexpected trailing Strumlord Extra CHC data", reader.position());

    for (PlayerEnergyFactors& player : chart.players)
        player = PlayerEnergyFactors{extra_disc_factors, extra_disc_factors, extra_disc_factors,
                                     extra_disc_factors, extra_disc_factors};
}

void read_ps2_layout(Reader& reader, ChartData& chart, ByteSpan bytes) {
    if (bytes.size >= speed_factor_offset && u32_at(bytes, 4) >= first_header_with_audio_mix) {
        chart.audio_mix_authored = true;
        reader.seek(audio_mix_offset);
        for (AudioMixChannel& channel : chart.audio_mix_channels) {
            channel.volume = clamp_mix_value(reader.read_i32());
            channel.pan = clamp_mix_value(reader.read_i32());
        }
    }
    if (bytes.size < speed_factor_offset) throw std::runtime_error("CHC reader seek out of range");
    if (bytes.size < ps2_cue_count_offset) throw std::runtime_error("CHC reader read out of range");
    reader.seek(speed_factor_offset);
    chart.gameplay_speed_factor = reader.read_f32();
    reader.seek(frames_offset);
    for (FrameRange* range : {&chart.win_a, &chart.win_b, &chart.lose_pre, &chart.lose_post}) {
        range->first_frame = reader.read_f32();
        range->last_frame = reader.read_f32();
    }

    reader.seek(ps2_cue_count_offset);
    const std::uint32_t cue_count = reader.read_u32();
    reserve_bounded(chart.cues, cue_count, reader.size() - reader.position(), ps2_cue_size);
    for (std::uint32_t i = 0; i < cue_count; ++i) chart.cues.push_back(reader.read_cue());

    // Some charts have no section count: their first section follows the cues directly and
    // there is one section per cue.
    const std::size_t count_offset = reader.position();
    std::uint32_t section_count = reader.read_u32();
    if (section_count == tag_word("CHLS")) {
        reader.seek(count_offset);
        section_count = cue_count;
    }
    if (!in_section_range(section_count)) Reader::fail("Unreasonable SongSection count", count_offset);
    chart.sections.reserve(section_count);
    for (std::uint32_t i = 0; i < section_count; ++i) chart.sections.push_back(reader.read_chart_list());
    reader.read_energy_damage(chart.players);
}

}  // namespace

ChartData read(ByteSpan bytes) {
    ChartData chart;
    clear_player_energy_factors(chart.players);
    Reader reader(bytes);
    reader.expect_magic("SNGS", "SNGS");
    if (bytes.size < imc_path_offset) throw std::runtime_error("CHC reader seek out of range");
    if (bytes.size < frames_offset) throw std::runtime_error("CHC reader string out of range");
    reader.seek(imc_path_offset);
    chart.imc_path = reader.read_fixed_string(imc_path_width);

    if (is_extra_layout(bytes)) read_extra_layout(reader, chart);
    else read_ps2_layout(reader, chart, bytes);
    return chart;
}

void Reader::fail(std::string_view message, std::uint64_t offset) {
    throw std::runtime_error(std::string(message) + " at file offset 0x" + hex_upper(offset));
}

void Reader::fail_read() { throw std::runtime_error("CHC reader read out of range"); }
void Reader::fail_seek() { throw std::runtime_error("CHC reader seek out of range"); }

bool Reader::fits(std::uint64_t count) const { return bytes_.fits(position_, count); }

std::uint32_t Reader::read_u32() {
    if (!fits(4)) fail_read();
    const std::uint32_t value = u32_at(bytes_, position_);
    position_ += 4;
    return value;
}

std::int32_t Reader::read_i32() { return static_cast<std::int32_t>(read_u32()); }

float Reader::read_f32() { return std::bit_cast<float>(read_u32()); }

std::string Reader::read_fixed_string(std::size_t width) {
    if (!fits(width)) throw std::runtime_error("CHC reader string out of range");
    const char* start = reinterpret_cast<const char*>(bytes_.data + position_);
    const void* zero = std::memchr(start, 0, width);
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : width;
    position_ += width;
    return std::string(start, length);
}

void Reader::skip(std::uint64_t count) {
    if (!fits(count)) fail_seek();
    position_ += static_cast<std::size_t>(count);
}

void Reader::seek(std::uint64_t offset) {
    if (offset > bytes_.size) fail_seek();
    position_ = static_cast<std::size_t>(offset);
}

void Reader::expect_magic(std::string_view tag, std::string_view name) {
    const std::size_t start = position_;
    const std::uint32_t word = read_u32();
    if (word != tag_word(tag))
        fail("Expected magic " + std::string(name) + ", got 0x" + hex_upper(word), start);
}

ChartCue Reader::read_cue() {
    ChartCue cue;
    cue.index = read_u32();
    cue.fallback_name = read_fixed_string(name_width);
    cue.audio_section_name = read_fixed_string(name_width);
    cue.first_frame = read_f32();
    cue.last_frame = read_f32();
    cue.timeline_advance_samples = read_u32();
    return cue;
}

ChartCue Reader::read_cue_extra() {
    ChartCue cue;
    cue.index = read_u32();
    cue.fallback_name = read_fixed_string(name_width);
    cue.audio_section_name = read_fixed_string(name_width);
    // The bonus disc stores whole frame numbers.
    cue.first_frame = static_cast<float>(read_u32());
    cue.last_frame = static_cast<float>(read_u32());
    cue.timeline_advance_samples = read_u32();
    skip(extra_cue_size - ps2_cue_size);
    return cue;
}

ChartSection Reader::read_chart_list() {
    const std::size_t start = position_;
    ChartSection section;
    section.file_offset = static_cast<std::uint32_t>(start);
    expect_magic("CHLS", "CHLS");
    skip(32);
    section.battle_phase = read_u32();
    section.tempo = read_f32();
    section.duration_samples = read_u32();

    const std::uint32_t tempo_change_count = read_u32();
    reserve_bounded(section.tempo_changes, tempo_change_count, size() - position_, 16);
    for (std::uint32_t i = 0; i < tempo_change_count; ++i) {
        ChartTempoChange change;
        change.start_sample = read_u32();
        change.tempo = read_f32();
        change.reserved_08 = read_f32();
        change.reserved_0c = read_f32();
        section.tempo_changes.push_back(change);
    }

    const std::uint32_t condition_count = read_u32();
    reserve_bounded(section.conditions, condition_count, size() - position_, 16);
    for (std::uint32_t i = 0; i < condition_count; ++i) {
        BranchCondition condition;
        condition.type = read_u32();
        condition.argument = read_f32();
        condition.true_effect = read_i32();
        condition.false_effect = read_i32();
        section.conditions.push_back(condition);
    }

    section.player_count = read_u32();
    section.charts_per_player = read_u32();
    const std::uint64_t chart_count = std::uint64_t{section.player_count} * section.charts_per_player;
    if (chart_count > max_charts_per_section) fail("Unreasonable chart count", start);
    read_section_charts(section, chart_count);
    return section;
}

ChartSection Reader::read_chart_list_extra() {
    const std::size_t start = position_;
    ChartSection section;
    section.file_offset = static_cast<std::uint32_t>(start);
    expect_magic("CHLS", "CHLS");
    skip(32);
    section.battle_phase = read_u32();
    section.tempo = read_f32();
    section.duration_samples = read_u32();
    if (read_u32() != 0) fail("Unexpected Strumlord Extra CHLS field", start + 48);
    const std::uint32_t chart_count = read_u32();
    if (chart_count < 1 || chart_count > max_extra_charts_per_section)
        fail("Unreasonable Strumlord Extra chart count", start + 52);
    section.player_count = chart_count;
    section.charts_per_player = 1;
    read_section_charts(section, chart_count);
    return section;
}

void Reader::read_section_charts(ChartSection& section, std::uint64_t count) {
    section.charts.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) section.charts.push_back(read_chart());
}

SectionChart Reader::read_chart() {
    const std::size_t start = position_;
    SectionChart chart;
    chart.file_offset = static_cast<std::uint32_t>(start);
    expect_magic("CHCH", "CHCH");
    skip(4);
    const std::uint32_t body_size = read_u32();
    skip(24);
    chart.start_sample = read_u32();
    chart.end_sample = read_u32();

    const std::uint32_t trace_count = read_u32();
    reserve_bounded(chart.traces, trace_count, size() - position_, 16);
    for (std::uint32_t i = 0; i < trace_count; ++i) {
        ChartTrace trace;
        trace.start_sample = read_i32();
        trace.duration_samples = read_u32();
        trace.stored_angle = read_f32();
        trace.curve = read_u32();
        chart.traces.push_back(trace);
    }

    const std::uint32_t phrase_count = read_u32();
    reserve_bounded(chart.phrases, phrase_count, size() - position_, 32);
    for (std::uint32_t i = 0; i < phrase_count; ++i) {
        const auto words = read_word_record();
        chart.phrases.push_back(ChartPhrase{static_cast<std::int32_t>(words[0]), words[1], words[2], words[3],
                                            words[4], words[5], words[6], words[7]});
    }

    const std::uint32_t guard_count = read_u32();
    reserve_bounded(chart.guards, guard_count, size() - position_, 16);
    for (std::uint32_t i = 0; i < guard_count; ++i) {
        ChartGuard guard;
        guard.start_sample = read_i32();
        guard.button = read_u32();
        guard.reserved_08 = read_u32();
        guard.reserved_0c = read_u32();
        chart.guards.push_back(guard);
    }

    const std::uint32_t auxiliary_count = read_u32();
    reserve_bounded(chart.auxiliary_fragments, auxiliary_count, size() - position_, 16);
    for (std::uint32_t i = 0; i < auxiliary_count; ++i) {
        ChartAuxiliaryFragment fragment;
        fragment.start_sample = read_i32();
        fragment.duration_samples = read_u32();
        fragment.reserved_08 = read_u32();
        fragment.reserved_0c = read_u32();
        chart.auxiliary_fragments.push_back(fragment);
    }

    // The body size counts from the trace-count word; what lies between the last fragment
    // and the end of the body is not ours to read.
    const std::uint64_t end = std::uint64_t{start} + 44 + body_size;
    if (position_ > end) fail("CHCH parser overran chart size", start);
    seek(end);
    return chart;
}

void Reader::read_energy_damage(PlayerFactorTable& players) {
    const std::size_t count_offset = position_;
    if (read_u32() != energy_damage_record_count) fail("Expected energy/damage factor count 20", count_offset);
    // Record 5p + k holds player p in phase k.
    for (PlayerEnergyFactors& player : players) {
        for (EnergyDamageFactors* phase : {&player.intro, &player.charge, &player.battle, &player.harmony, &player.end}) {
            const auto words = read_word_record();
            *phase = EnergyDamageFactors{std::bit_cast<float>(words[0]), std::bit_cast<float>(words[1]),
                                         std::bit_cast<float>(words[2]), std::bit_cast<float>(words[3]),
                                         std::bit_cast<float>(words[4]), std::bit_cast<float>(words[5]),
                                         std::bit_cast<float>(words[6]), std::bit_cast<float>(words[7])};
        }
    }
}

std::array<std::uint32_t, 8> Reader::read_word_record() {
    std::array<std::uint32_t, 8> words{};
    for (std::uint32_t& word : words) word = read_u32();
    return words;
}

}  // namespace kest::filetypes::chc
