/*
 * Tests gmo::read_gmo_pak, which splits a package into GMO entries using a table of 32-bit sizes
 * placed in front of the first model. Each returned PakEntry holds an index, an offset, a size
 * and, when names are asked for, the model name read from that entry. Entries that fail to parse
 * keep an empty name. The fault cases show the rules: the table is a whole number of 4-byte words
 * ahead of the first model, the sizes cover the rest of the package exactly, each entry is at
 * least a 16-byte header, and each entry starts at GMO data.
 */
#include "filetypes/pak/pak_reader.hpp"

#include "filetypes/gmo/gmo_model.hpp"
#include "support/error_of.hpp"
#include "support/gmo_builder.hpp"

#include <gtest/gtest.h>

namespace {

namespace gmo = kest::filetypes::gmo;
using gmo::PakEntry;
using kest::test::ByteWriter;
using kest::test::GmoBytes;
using kest::test::GmoChunkSpec;
using kest::test::build_gmo_model;
using kest::test::build_pak;
using kest::test::concat;
using kest::test::error_of;

// A GMO file of only its 16-byte header: the smallest entry a package may hold.
GmoBytes bare_gmo() { return ByteWriter().fixed_text("OMG.00.1PSP", 12).u32(0).take(); }

// Four entries make a 16-byte table of four sizes, so the first model starts at 16 and each later
// offset adds the size before it.
TEST(PakReader, SplitsAPackageOfSeveralModels) {
    const GmoBytes hero = build_gmo_model("hero", {GmoChunkSpec{.type = 4, .name = "hips"}});
    const GmoBytes stage = build_gmo_model("stage01", {});
    const GmoBytes broken = concat(bare_gmo(), {0x42, 0, 16, 0});  // a root chunk header cut short
    const GmoBytes package = build_pak({hero, stage, broken, bare_gmo()});

    const std::uint32_t first = 16;
    const std::uint32_t second = first + static_cast<std::uint32_t>(hero.size());
    const std::uint32_t third = second + static_cast<std::uint32_t>(stage.size());
    const std::uint32_t fourth = third + static_cast<std::uint32_t>(broken.size());
    // Models that do not parse stay unnamed without failing the package.
    EXPECT_EQ(gmo::read_gmo_pak(package, true),
              (std::vector<PakEntry>{{0, first, static_cast<std::uint32_t>(hero.size()), "hero"},
                                     {1, second, static_cast<std::uint32_t>(stage.size()), "stage01"},
                                     {2, third, static_cast<std::uint32_t>(broken.size()), ""},
                                     {3, fourth, 16, ""}}));
    // With names off, the offsets are the same, but no entry is parsed, so every name is empty.
    const std::vector<PakEntry> unnamed = gmo::read_gmo_pak(package, false);
    ASSERT_EQ(unnamed.size(), 4u);
    for (const PakEntry& entry : unnamed) EXPECT_TRUE(entry.name.empty());
    EXPECT_EQ(unnamed[1].offset, second);
    // Each entry is a GMO file of its own.
    EXPECT_EQ(GmoBytes(package.begin() + second, package.begin() + second + unnamed[1].size), stage);
}

TEST(PakReader, OneBareModel) {
    // One size word makes a 4-byte table, so the lone model starts at 4 and its name is empty.
    EXPECT_EQ(gmo::read_gmo_pak(build_pak({bare_gmo()}), true), (std::vector<PakEntry>{{0, 4, 16, ""}}));
}

struct PakErrorCase {
    const char* what;
    GmoBytes package;
    std::string message;
};

TEST(PakReader, TableFaults) {
    const GmoBytes gmo = bare_gmo();
    // Builds a raw size table from 32-bit words without build_pak, so the sizes can disagree with
    // the data.
    const auto table = [](std::initializer_list<std::uint32_t> sizes) { return kest::test::gmo_words(sizes); };
    // Worked layouts follow. table({16}) plus a 16-byte model plus 4 bytes is 24 bytes, which
    // leaves 4 bytes uncovered. table({16, 17}) over two models ends at 8 + 16 + 17 = 41, one byte
    // past 40. table({12, 4}) covers 24 bytes exactly, but both sizes are below 16, which is
    // reported as an overrun. table({20, 16}) puts the second entry at 28, inside the 20 zero
    // bytes, so it does not start at GMO data.
    const PakErrorCase cases[] = {
        {"empty package", {}, "PAK contains no GMO files"},
        {"no magic", GmoBytes(64, 0), "PAK contains no GMO files"},
        {"magic cut short", GmoBytes(gmo.begin(), gmo.begin() + 11), "PAK contains no GMO files"},
        {"no table", gmo, "PAK has an invalid GMO size table"},
        {"table of six bytes", concat(GmoBytes(6, 0), gmo), "PAK has an invalid GMO size table"},
        {"sizes short of the package", concat(table({16}), concat(gmo, {0, 0, 0, 0})),
         "PAK size table does not cover the complete package"},
        {"last size past the end", concat(table({16, 17}), concat(gmo, gmo)),
         "PAK GMO entry extends beyond the package"},
        {"size of zero", concat(table({0}), gmo), "PAK GMO entry extends beyond the package"},
        {"size below a GMO header", concat(table({12, 4}), gmo), "PAK GMO entry extends beyond the package"},
        // 20 + 0xFFFFFFF0 wraps to 4 in 32 bits.
        {"size wrapping in 32 bits", concat(table({0xFFFFFFF0}), gmo), "PAK GMO entry extends beyond the package"},
        {"size landing inside a model", concat(table({20, 12}), concat(gmo, gmo)),
         "PAK GMO entry extends beyond the package"},
        {"size pointing at other data", concat(table({20, 16}), concat(gmo, GmoBytes(20, 0))),
         "PAK size table does not point to GMO data"},
    };
    for (const PakErrorCase& c : cases) {
        EXPECT_EQ(error_of([&] { gmo::read_gmo_pak(c.package, true); }), c.message) << c.what;
    }
    // The empty-package failure is a DecodeError whether names are asked for or not.
    EXPECT_THROW(gmo::read_gmo_pak(GmoBytes{}, false), gmo::DecodeError);
}

}  // namespace
