#pragma once
// Reader of CHC, the game's binary chart of one stage and difficulty. Two layouts exist, the
// PS2 disc's and the bonus disc's; the reader tells them apart from the bytes alone.

#include "core/byte_span.hpp"
#include "filetypes/chc/chart_data.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kest::filetypes::chc {

// The whole file in memory -> the chart. Throws std::runtime_error on any defect; never
// returns a partial chart.
ChartData read(ByteSpan bytes);

// A bounded cursor over one CHC file. Every read checks that it ends inside the file before
// it takes anything, so a hostile count or offset fails with a message instead of reading
// or allocating past the data.
class Reader {
public:
    explicit Reader(ByteSpan bytes) : bytes_(bytes) {}

    std::size_t position() const { return position_; }
    std::size_t size() const { return bytes_.size; }

    // Throws message + " at file offset 0x" + the offset in upper-case hexadecimal.
    [[noreturn]] static void fail(std::string_view message, std::uint64_t offset);

    std::uint32_t read_u32();
    std::int32_t read_i32();
    float read_f32();  // bit for bit
    // A zero-padded text field of `width` bytes: the bytes before the first zero, or all.
    std::string read_fixed_string(std::size_t width);
    void skip(std::uint64_t count);
    void seek(std::uint64_t offset);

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
    [[noreturn]] static void fail_read();
    [[noreturn]] static void fail_seek();
    bool fits(std::uint64_t count) const;
    void read_section_charts(ChartSection& section, std::uint64_t count);

    ByteSpan bytes_;
    std::size_t position_ = 0;
};

// A four-letter tag as the little-endian word the file stores.
constexpr std::uint32_t tag_word(std::string_view tag) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(tag[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(tag[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(tag[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(tag[3])) << 24;
}

}  // namespace kest::filetypes::chc
