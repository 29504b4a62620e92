/*
 * Decodes one CHC chart file into a ChartData. read first checks the SNGS magic and takes the
 * audio-bank path from a fixed offset, then probes the raw bytes to choose between two layouts.
 * The bonus-disc layout has 96-byte cues, whole-number frames, one to four charts per section and
 * fixed energy factors. The PS2 layout has 48-byte cues, an optional audio mix, a speed factor and
 * a 20-record energy table. Both layouts read the same CHLS section and CHCH chart records through
 * Reader methods that advance one shared cursor, so the order of calls follows the file. Every
 * bounds or format failure throws DecodeError.
 */
#include "filetypes/chc/chc_reader.hpp"

#include <bit>
#include <string>

namespace kest::filetypes::chc {

namespace {

// PS2 charts whose header word is at least this carry their own audio mix.
constexpr std::uint32_t first_header_with_audio_mix = 0x1500;
// Offsets are absolute from the start of the file. The 256-byte path ends at 292, where the result
// frames begin. Three bonus-disc ranges of 8 bytes end at 316, the cue count. Four PS2 ranges end
// at 324, where eight volume/pan pairs (64 bytes) reach the speed factor at 388, followed by the
// PS2 cue count at 392.
constexpr std::size_t imc_path_offset = 36;
constexpr std::size_t imc_path_width = 256;
constexpr std::size_t frames_offset = 292;
constexpr std::size_t extra_cue_count_offset = 316;
constexpr std::size_t audio_mix_offset = 324;
constexpr std::size_t speed_factor_offset = 388;
constexpr std::size_t ps2_cue_count_offset = 392;
// A PS2 cue holds 4 + 16 + 16 + 4 + 4 + 4 = 48 bytes; a bonus-disc cue has the same fields plus 48
// reserved bytes.
constexpr std::uint64_t ps2_cue_size = 48;
constexpr std::uint64_t extra_cue_size = 96;
constexpr std::uint64_t tempo_change_size = 16;
constexpr std::uint64_t condition_size = 16;
constexpr std::uint64_t trace_size = 16;
constexpr std::uint64_t phrase_size = 32;
constexpr std::uint64_t guard_size = 16;
constexpr std::uint64_t auxiliary_fragment_size = 16;
// Counts beyond these limits are rejected before any vector is reserved for them.
constexpr std::uint32_t max_section_count = 256;
constexpr std::uint64_t max_charts_per_section = 4096;
constexpr std::uint32_t max_extra_charts_per_section = 4;
// 4 players × 5 phases, one eight-word record each.
constexpr std::uint32_t energy_damage_record_count = 20;
constexpr std::size_t name_width = 16;

// The bonus disc stores no factors; every phase of every player plays with these.
constexpr EnergyDamageFactors extra_disc_factors{0.5f, 0.03f, 0.04f, 0.04f, 0.05f, 0.05f, 1.0f, 1.0f};

// The reader's texts name the kind of access, not the field.
class ChcCursorErrors final : public CursorErrors {
private:
    // The message depends only on the access kind; the field name and offset are dropped. Number
    // and byte reads leave the switch and get the generic read message.
    [[noreturn]] void throw_out_of_bounds(CursorAccess access, std::string_view, std::uint64_t) const override {
        switch (access) {
        case CursorAccess::text:
            throw DecodeError("CHC reader string out of range");
        case CursorAccess::skip:
        case CursorAccess::seek:
            throw DecodeError("CHC reader seek out of range");
        case CursorAccess::number:
        case CursorAccess::bytes:
            break;
        }
        throw DecodeError("CHC reader read out of range");
    }
    // Format failures, unlike bounds failures, carry the offset in upper-case hexadecimal.
    [[noreturn]] void throw_failure(std::string_view message, std::uint64_t offset) const override {
        throw DecodeError(std::string(message) + " at file offset 0x" + hex_upper(offset));
    }
};

// One instance serves every Reader and the static Reader::fail.
constexpr ChcCursorErrors cursor_errors{};

// Sections must number 1 to 256 in both layouts; the bonus-layout probe applies the same range to
// its cue count.
bool in_section_range(std::uint32_t count) { return count >= 1 && count <= max_section_count; }

// The bonus disc's layout has no marker of its own: it is recognised by a cue count at 316
// that, with 96-byte cue entries, lands exactly on a section count and a "CHLS" record.
bool is_extra_layout(ByteSpan bytes) {
    // The size test guards the load at 316 before the probe trusts that word.
    if (bytes.size < 324 || load_u32_le(bytes, 0) != tag_word("SNGS")) return false;
    const std::uint64_t cue_count = load_u32_le(bytes, extra_cue_count_offset);
    if (!in_section_range(static_cast<std::uint32_t>(cue_count))) return false;
    // For example, 5 cues put the section count at 320 + 5 × 96 = 800. The probe needs both that
    // count and a CHLS tag at 804 inside the file.
    const std::uint64_t sections_at = 320 + extra_cue_size * cue_count;
    if (bytes.size < sections_at + 8) return false;
    const auto at = static_cast<std::size_t>(sections_at);
    return in_section_range(load_u32_le(bytes, at)) && load_u32_le(bytes, at + 4) == tag_word("CHLS");
}

// Frames are stored as integers here and only three ranges exist, so lose_post copies lose_pre.
// The speed factor and audio mix are never read and keep ChartData's defaults: 240, and not
// authored.
void read_extra_layout(Reader& reader, ChartData& chart) {
    reader.seek(frames_offset, "result frames");
    FrameRange* const ranges[] = {&chart.win_a, &chart.win_b, &chart.lose_pre};
    for (FrameRange* range : ranges) {
        range->first_frame = static_cast<float>(reader.u32("result first frame"));
        range->last_frame = static_cast<float>(reader.u32("result last frame"));
    }
    chart.lose_post = chart.lose_pre;

    reader.seek(extra_cue_count_offset, "cue count");
    const std::uint32_t cue_count = reader.u32("cue count");
    chart.cues = reader.read_records(cue_count, extra_cue_size, [&] { return reader.read_cue_extra(); });

    // The offset is kept so a failing count points at its own word.
    const std::uint64_t count_offset = reader.offset();
    const std::uint32_t section_count = reader.u32("section count");
    if (!in_section_range(section_count)) Reader::fail("Unreasonable Strumlord Extra SongSection count", count_offset);
    chart.sections.reserve(section_count);
    for (std::uint32_t i = 0; i < section_count; ++i) chart.sections.push_back(reader.read_chart_list_extra());
    // Only this layout requires the file to end exactly after the last section.
    if (!reader.at_end()) Reader::fail("Unexpected trailing Strumlord Extra CHC data", reader.offset());

    // Every phase of every player gets extra_disc_factors, replacing the zeros set in read.
    for (PlayerEnergyFactors& player : chart.players)
        player = PlayerEnergyFactors{extra_disc_factors, extra_disc_factors, extra_disc_factors,
                                     extra_disc_factors, extra_disc_factors};
}

void read_ps2_layout(Reader& reader, ChartData& chart) {
    const ByteSpan bytes = reader.span();
    // The header word at offset 4 decides whether the 64 bytes at 324 are a mix. A word of 0x1500
    // or more reads eight volume/pan pairs, each clamped into 0..32767; a smaller word leaves the
    // channels zero and unauthored.
    if (bytes.size >= speed_factor_offset && load_u32_le(bytes, 4) >= first_header_with_audio_mix) {
        chart.audio_mix_authored = true;
        reader.seek(audio_mix_offset, "audio mix");
        for (AudioMixChannel& channel : chart.audio_mix_channels) {
            channel.volume = clamp_mix_value(reader.i32("audio mix volume"));
            channel.pan = clamp_mix_value(reader.i32("audio mix pan"));
        }
    }
    // Each field is reached by seek, so the order of reads here does not depend on where the
    // cursor stands.
    reader.seek(speed_factor_offset, "gameplay speed factor");
    chart.gameplay_speed_factor = reader.f32("gameplay speed factor");
    reader.seek(frames_offset, "result frames");
    for (FrameRange* range : {&chart.win_a, &chart.win_b, &chart.lose_pre, &chart.lose_post}) {
        range->first_frame = reader.f32("result first frame");
        range->last_frame = reader.f32("result last frame");
    }

    reader.seek(ps2_cue_count_offset, "cue count");
    const std::uint32_t cue_count = reader.u32("cue count");
    chart.cues = reader.read_records(cue_count, ps2_cue_size, [&] { return reader.read_cue(); });

    // Some charts have no section count: their first section follows the cues directly and
    // there is one section per cue.
    const std::uint64_t count_offset = reader.offset();
    // A count word equal to the CHLS tag means there is no count. The cursor steps back so
    // read_chart_list finds its magic, and the cue count serves as the section count; zero cues
    // then fail the range check.
    std::uint32_t section_count = reader.u32("section count");
    if (section_count == tag_word("CHLS")) {
        reader.seek(count_offset, "section count");
        section_count = cue_count;
    }
    if (!in_section_range(section_count)) Reader::fail("Unreasonable SongSection count", count_offset);
    chart.sections.reserve(section_count);
    for (std::uint32_t i = 0; i < section_count; ++i) chart.sections.push_back(reader.read_chart_list());
    // The energy table must follow the last section directly; bytes after it are not checked.
    reader.read_energy_damage(chart.players);
}

}  // namespace

ChartData read(ByteSpan bytes) {
    ChartData chart;
    // The table is zeroed before either layout fills it, as every chart construction requires.
    clear_player_energy_factors(chart.players);
    Reader reader(bytes);
    reader.expect_magic("SNGS", "SNGS");
    reader.seek(imc_path_offset, "IMC path");
    chart.imc_path = reader.text(imc_path_width, "IMC path");

    // The probe reads the bytes, not the cursor, and each layout seeks to its own offsets, so the
    // cursor position after the path does not matter.
    if (is_extra_layout(bytes)) read_extra_layout(reader, chart);
    else read_ps2_layout(reader, chart);
    return chart;
}

Reader::Reader(ByteSpan bytes) : BinaryCursor(bytes, cursor_errors) {}

// Lets the layout readers fail with the same offset message without a Reader instance.
void Reader::fail(std::string_view message, std::uint64_t offset) { cursor_errors.fail(message, offset); }

void Reader::expect_magic(std::string_view tag, std::string_view name) {
    const std::uint64_t start = offset();
    const std::uint32_t word = u32(name);
    // The message shows the word actually read, in hex, and the offset where it began.
    if (word != tag_word(tag)) fail("Expected magic " + std::string(name) + ", got 0x" + hex_upper(word), start);
}

ChartCue Reader::read_cue() {
    ChartCue cue;
    cue.index = u32("cue index");
    cue.fallback_name = text(name_width, "cue fallback name");
    cue.audio_section_name = text(name_width, "cue audio section name");
    cue.first_frame = f32("cue first frame");
    cue.last_frame = f32("cue last frame");
    cue.timeline_advance_samples = u32("cue timeline advance");
    return cue;
}

// After the PS2 fields, which here carry integer frames, 96 − 48 = 48 reserved bytes are skipped
// so the cursor lands on the next cue.
ChartCue Reader::read_cue_extra() {
    ChartCue cue;
    cue.index = u32("cue index");
    cue.fallback_name = text(name_width, "cue fallback name");
    cue.audio_section_name = text(name_width, "cue audio section name");
    // The bonus disc stores whole frame numbers.
    cue.first_frame = static_cast<float>(u32("cue first frame"));
    cue.last_frame = static_cast<float>(u32("cue last frame"));
    cue.timeline_advance_samples = u32("cue timeline advance");
    skip(extra_cue_size - ps2_cue_size, "cue reserved");
    return cue;
}

// Layout: magic, 32 reserved bytes, phase, tempo and duration, then counted lists of 16-byte tempo
// changes and conditions, then the player and per-player chart counts and the charts.
ChartSection Reader::read_chart_list() {
    const std::uint64_t start = offset();
    ChartSection section;
    section.file_offset = static_cast<std::uint32_t>(start);
    expect_magic("CHLS", "CHLS");
    skip(32, "CHLS reserved");
    section.battle_phase = u32("battle phase");
    section.tempo = f32("tempo");
    section.duration_samples = u32("section duration");

    const std::uint32_t tempo_change_count = u32("tempo change count");
    section.tempo_changes = read_records(tempo_change_count, tempo_change_size, [&] {
        ChartTempoChange change;
        change.start_sample = u32("tempo change start");
        change.tempo = f32("tempo change tempo");
        change.reserved_08 = f32("tempo change reserved");
        change.reserved_0c = f32("tempo change reserved");
        return change;
    });

    const std::uint32_t condition_count = u32("condition count");
    section.conditions = read_records(condition_count, condition_size, [&] {
        BranchCondition condition;
        condition.type = u32("condition type");
        condition.argument = f32("condition argument");
        condition.true_effect = i32("condition true effect");
        condition.false_effect = i32("condition false effect");
        return condition;
    });

    section.player_count = u32("player count");
    section.charts_per_player = u32("charts per player");
    // The product is taken in 64 bits so it cannot wrap: 65536 × 65536 gives 2^32, which is
    // rejected, not 0. Four players may have at most 1024 charts each.
    const std::uint64_t chart_count = std::uint64_t{section.player_count} * section.charts_per_player;
    if (chart_count > max_charts_per_section) fail("Unreasonable chart count", start);
    read_section_charts(section, chart_count);
    return section;
}

// This record has no tempo changes or conditions. The word at start + 48 (after the 4-byte magic,
// 32 reserved bytes, phase, tempo and duration) must be zero. The count at start + 52 becomes the
// player count, with one chart each.
ChartSection Reader::read_chart_list_extra() {
    const std::uint64_t start = offset();
    ChartSection section;
    section.file_offset = static_cast<std::uint32_t>(start);
    expect_magic("CHLS", "CHLS");
    skip(32, "CHLS reserved");
    section.battle_phase = u32("battle phase");
    section.tempo = f32("tempo");
    section.duration_samples = u32("section duration");
    if (u32("CHLS field") != 0) fail("Unexpected Strumlord Extra CHLS field", start + 48);
    const std::uint32_t chart_count = u32("chart count");
    if (chart_count < 1 || chart_count > max_extra_charts_per_section)
        fail("Unreasonable Strumlord Extra chart count", start + 52);
    section.player_count = chart_count;
    section.charts_per_player = 1;
    read_section_charts(section, chart_count);
    return section;
}

void Reader::read_section_charts(ChartSection& section, std::uint64_t count) {
    // Callers have already bounded the count, so the reserve is limited.
    section.charts.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) section.charts.push_back(read_chart());
}

// CHCH layout: magic, 4 reserved bytes, the body size, 24 reserved bytes, the start and end
// samples, and the trace count at start + 44. Then follow four counted lists of 16-, 32-, 16- and
// 16-byte records.
SectionChart Reader::read_chart() {
    const std::uint64_t start = offset();
    SectionChart chart;
    chart.file_offset = static_cast<std::uint32_t>(start);
    expect_magic("CHCH", "CHCH");
    skip(4, "CHCH reserved");
    const std::uint32_t body_size = u32("CHCH body size");
    skip(24, "CHCH reserved");
    chart.start_sample = u32("chart start");
    chart.end_sample = u32("chart end");

    const std::uint32_t trace_count = u32("trace count");
    chart.traces = read_records(trace_count, trace_size, [&] {
        ChartTrace trace;
        trace.start_sample = i32("trace start");
        trace.duration_samples = u32("trace duration");
        trace.stored_angle = f32("trace angle");
        trace.curve = u32("trace curve");
        return trace;
    });

    const std::uint32_t phrase_count = u32("phrase count");
    chart.phrases = read_records(phrase_count, phrase_size, [&] {
        const auto words = read_word_record();
        // The words keep their order; only the first is reinterpreted as signed, since it is the
        // start offset.
        return ChartPhrase{static_cast<std::int32_t>(words[0]), words[1], words[2], words[3],
                           words[4], words[5], words[6], words[7]};
    });

    const std::uint32_t guard_count = u32("guard count");
    chart.guards = read_records(guard_count, guard_size, [&] {
        ChartGuard guard;
        guard.start_sample = i32("guard start");
        guard.button = u32("guard button");
        guard.reserved_08 = u32("guard reserved");
        guard.reserved_0c = u32("guard reserved");
        return guard;
    });

    const std::uint32_t auxiliary_count = u32("auxiliary fragment count");
    chart.auxiliary_fragments = read_records(auxiliary_count, auxiliary_fragment_size, [&] {
        ChartAuxiliaryFragment fragment;
        fragment.start_sample = i32("auxiliary fragment start");
        fragment.duration_samples = u32("auxiliary fragment duration");
        fragment.reserved_08 = u32("auxiliary fragment reserved");
        fragment.reserved_0c = u32("auxiliary fragment reserved");
        return fragment;
    });

    // The body size counts from the trace-count word; what lies between the last fragment
    // and the end of the body is not ours to read.
    const std::uint64_t end = start + 44 + body_size;
    // Reading past the declared body is rejected; otherwise the cursor jumps to the declared end.
    // For example, body size 0x100 at start 0x400 puts the next record at 0x400 + 0x2C + 0x100 =
    // 0x52C.
    if (offset() > end) fail("CHCH parser overran chart size", start);
    seek(end, "CHCH end");
    return chart;
}

void Reader::read_energy_damage(PlayerFactorTable& players) {
    const std::uint64_t count_offset = offset();
    if (u32("energy/damage factor count") != energy_damage_record_count)
        fail("Expected energy/damage factor count 20", count_offset);
    // Record 5p + k holds player p in phase k.
    for (PlayerEnergyFactors& player : players) {
        for (EnergyDamageFactors* phase : {&player.intro, &player.charge, &player.battle, &player.harmony, &player.end}) {
            // Each word holds IEEE float bits, so bit_cast reinterprets it without numeric
            // conversion: 0x3F000000 becomes 0.5f.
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
    // The eight words are read in file order; a short file throws at the first missing word.
    for (std::uint32_t& word : words) word = u32("record word");
    return words;
}

}  // namespace kest::filetypes::chc
