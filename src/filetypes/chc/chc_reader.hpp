#pragma once
// Reader of CHC, the game's binary chart of one stage and difficulty. Two layouts exist, the
// PS2 disc's and the bonus disc's; the reader tells them apart from the bytes alone.

#include "core/binary_cursor.hpp"
#include "filetypes/chc/chart_data.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace kest::filetypes::chc {

class DecodeError : public kest::DecodeError {
public:
    using kest::DecodeError::DecodeError;
};

// The whole file in memory -> the chart. Throws DecodeError on any defect; never returns a
// partial chart.
ChartData read(ByteSpan bytes);

// The cursor over one CHC file with the readers of its records. Reads past the end fail with
// "CHC reader read out of range" (numbers), "CHC reader string out of range" (text fields) or
// "CHC reader seek out of range" (seeks and skips); the format's own checks fail with their
// message and the file offset.
class Reader : public BinaryCursor {
public:
    explicit Reader(ByteSpan bytes);

    // Throws message + " at file offset 0x" + the offset in upper-case hexadecimal.
    [[noreturn]] static void fail(std::string_view message, std::uint64_t offset);

    // Reads a word and fails unless it equals the four-letter tag.
    void expect_magic(std::string_view tag, std::string_view name);

    ChartCue read_cue();
    ChartCue read_cue_extra();
    ChartSection read_chart_list();
    ChartSection read_chart_list_extra();
    SectionChart read_chart();
    void read_energy_damage(PlayerFactorTable& players);
    // Eight consecutive words: a phrase or a factor record.
    std::array<std::uint32_t, 8> read_word_record();

private:
    void read_section_charts(ChartSection& section, std::uint64_t count);
};

// A four-letter tag as the little-endian word the file stores.
constexpr std::uint32_t tag_word(std::string_view tag) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(tag[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(tag[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(tag[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(tag[3])) << 24;
}

}  // namespace kest::filetypes::chc
