// Images laid out by hand: the records and faults a mastering tool never writes.
#include "import/iso9660_source.hpp"

#include "support/error_of.hpp"
#include "support/iso_builder.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

namespace fs = std::filesystem;
using namespace kest::convert;
using kest::test::error_of;
using kest::test::IsoImageBuilder;
using kest::test::IsoRecord;
using Names = std::vector<std::string>;

// Every test puts its root directory at this block, after the primary descriptor at sector 16 that
// the RejectsWhatIsNoImage cases patch.
constexpr std::uint32_t root_block = 18;

// The single bytes 0 and 1 are the ISO 9660 names of a directory's self and parent records. Both
// are built here as one-block directory records.
IsoRecord dot(std::uint32_t extent) { return {std::string(1, '\0'), extent, kest::test::iso_block, true}; }
IsoRecord dot_dot(std::uint32_t extent) { return {std::string(1, '\1'), extent, kest::test::iso_block, true}; }
IsoRecord folder(std::string name, std::uint32_t extent, std::uint32_t size = kest::test::iso_block) {
    return {std::move(name), extent, size, true};
}
IsoRecord file(std::string name, std::uint32_t extent, std::uint32_t size) { return {std::move(name), extent, size, false}; }

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

fs::path write_image(const kest::test::TempRoot& root, const IsoImageBuilder& image) {
    return root.write("disc.iso", image.text());
}

TEST(Iso9660Source, SkipsSelfAndParentRecordsAndReadsExtents) {
    // The builder takes the image size in blocks. Here 24 blocks hold the descriptor, the
    // directories at 18 and 19 and the file extents up to block 20.
    IsoImageBuilder image(24);
    image.primary_descriptor(root_block, kest::test::iso_block);
    image.directory(root_block, {dot(root_block), dot_dot(root_block), folder("DATA", 19), file("README.TXT;1", 20, 5)});
    // EMPTY.BIN has extent 0 and size 0. It is still listed, and reading it gives no bytes.
    image.directory(19, {dot(19), dot_dot(root_block), file("a.bin;1", 21, 3), file("EMPTY.BIN;1", 0, 0)});
    image.file(20, "hello").file(21, "abc");
    kest::test::TempRoot root;
    Iso9660Source source(write_image(root, image));

    // The ';1' version suffix is dropped from listed names. Lookups ignore case and accept the
    // name with or without its version, as readme.txt and data/a.bin;1 show.
    EXPECT_EQ(source.list_directory(""), (Names{"DATA", "README.TXT"}));
    EXPECT_EQ(source.list_directory("DATA"), (Names{"A.BIN", "EMPTY.BIN"}));
    EXPECT_EQ(text_of(source.read_file("readme.txt")), "hello");
    EXPECT_EQ(text_of(source.read_file("data/a.bin;1")), "abc");
    EXPECT_TRUE(source.read_file("DATA/EMPTY.BIN").empty());
}

TEST(Iso9660Source, ZeroLengthByteContinuesAtTheNextBlock) {
    IsoImageBuilder image(24);
    // The root spans two blocks, and the first block is zero after FIRST.BIN. A zero record length
    // must send the walk on to block 19 rather than ending it, or SECOND.BIN would be lost.
    image.primary_descriptor(root_block, 2 * kest::test::iso_block);
    image.directory(root_block, {dot(root_block), file("FIRST.BIN;1", 0, 0)});
    image.directory(root_block + 1, {file("SECOND.BIN;1", 0, 0)});
    kest::test::TempRoot root;
    EXPECT_EQ(Iso9660Source(write_image(root, image)).list_directory(""), (Names{"FIRST.BIN", "SECOND.BIN"}));
}

TEST(Iso9660Source, RecordRunningPastTheDirectoryEndsItsWalk) {
    IsoImageBuilder image(24);
    // The root's data length cuts the second record in half.
    const auto first = kest::test::iso_directory_record(file("FIRST.BIN;1", 0, 0));
    image.primary_descriptor(root_block, static_cast<std::uint32_t>(first.size() + 10));
    image.directory(root_block, {file("FIRST.BIN;1", 0, 0), file("SECOND.BIN;1", 0, 0)});
    kest::test::TempRoot root;
    // The record that runs past the root's data length ends the listing instead of being parsed,
    // so only FIRST.BIN comes back.
    EXPECT_EQ(Iso9660Source(write_image(root, image)).list_directory(""), Names{"FIRST.BIN"});
}

TEST(Iso9660Source, LaterRecordOfTheSameNameWins) {
    IsoImageBuilder image(24);
    image.primary_descriptor(root_block, kest::test::iso_block);
    // Both names normalise to NAME.TXT, one by dropping ';1' and the other by dropping its
    // trailing dot. The later record replaces the earlier one in the listing, in reads and in
    // list_files.
    image.directory(root_block, {file("NAME.TXT;1", 20, 3), file("name.txt.", 21, 3)});
    image.file(20, "old").file(21, "new");
    kest::test::TempRoot root;
    Iso9660Source source(write_image(root, image));
    EXPECT_EQ(source.list_directory(""), Names{"NAME.TXT"});
    EXPECT_EQ(text_of(source.read_file("NAME.TXT")), "new");
    EXPECT_EQ(source.list_files().size(), 1u);
}

TEST(Iso9660Source, SharedDirectoryExtentIsListedOnce) {
    IsoImageBuilder image(24);
    image.primary_descriptor(root_block, kest::test::iso_block);
    // A and B point at the same extent 19, which is indexed only once, under A, the first name
    // met. B still counts as a directory but lists as empty.
    image.directory(root_block, {folder("A", 19), folder("B", 19)});
    image.directory(19, {file("X.BIN;1", 0, 0)});
    kest::test::TempRoot root;
    Iso9660Source source(write_image(root, image));
    EXPECT_TRUE(source.is_directory("B"));
    EXPECT_EQ(source.list_directory("A"), Names{"X.BIN"});
    EXPECT_TRUE(source.list_directory("B").empty());
}

TEST(Iso9660Source, HostileImagesFailWithoutReadingPastTheEnd) {
    kest::test::TempRoot root;
    struct Case {
        const char* name;
        std::function<void(IsoImageBuilder&)> build;
        std::string error;
    };
    // Every case is built into a 100-block image. A root at block 5000 and BIG's size of
    // 0xFFFFFFFF both reach past its end. The last two cases form cycles: A to B to BACK, which
    // points at A's extent 19 again, and UP, which points at the root's own extent.
    const Case cases[] = {
        {"root past the end", [](IsoImageBuilder& image) { image.primary_descriptor(5000, kest::test::iso_block); },
         "Could not read ISO extent: the root directory lies past the end of "},
        {"huge directory size",
         [](IsoImageBuilder& image) {
             image.primary_descriptor(root_block, kest::test::iso_block);
             image.directory(root_block, {folder("BIG", 19, 0xFFFFFFFFu)});
         },
         "Could not read ISO extent: BIG lies past the end of "},
        {"directory containing itself",
         [](IsoImageBuilder& image) {
             image.primary_descriptor(root_block, kest::test::iso_block);
             image.directory(root_block, {folder("A", 19)});
             image.directory(19, {folder("B", 20)});
             // The error names the path walked to the repeated extent, A/B/BACK, not the path
             // where that extent was first seen.
             image.directory(20, {folder("BACK", 19)});
         },
         "Invalid ISO: directory A/B/BACK contains itself in "},
        {"directory containing the root",
         [](IsoImageBuilder& image) {
             image.primary_descriptor(root_block, kest::test::iso_block);
             image.directory(root_block, {folder("UP", root_block)});
         },
         "Invalid ISO: directory UP contains itself in "},
    };
    for (const Case& c : cases) {
        // Each round writes a fresh image to the same disc.iso path, so the expected message is
        // built from that one path.
        IsoImageBuilder image(100);
        c.build(image);
        const fs::path path = write_image(root, image);
        // Each names the image: of several discs, the player must see which one failed.
        EXPECT_EQ(error_of([&] { Iso9660Source source(path); }), c.error + path.string()) << c.name;
    }
}

// Nothing in the format bounds the depth: a chain of 300 directories is indexed to its end.
TEST(Iso9660Source, DirectoriesNestToAnyDepth) {
    constexpr std::uint32_t levels = 300;
    // The chain takes blocks 18 to 317 and the last directory takes 318. END.TXT's data is at 319,
    // so the image needs root_block + levels + 2 = 320 blocks.
    IsoImageBuilder image(root_block + levels + 2);
    image.primary_descriptor(root_block, kest::test::iso_block);
    std::string path;
    for (std::uint32_t level = 0; level < levels; ++level) {
        image.directory(root_block + level,
                        {dot(root_block + level), folder("D" + std::to_string(level), root_block + level + 1)});
        // This builds D0/D1/…/D299, the nested folder names joined by slashes, for the lookups
        // below.
        path += (level == 0 ? "D" : "/D") + std::to_string(level);
    }
    image.directory(root_block + levels, {file("END.TXT;1", root_block + levels + 1, 3)});
    image.file(root_block + levels + 1, "end");
    kest::test::TempRoot root;
    const Iso9660Source source(write_image(root, image));
    EXPECT_TRUE(source.is_directory(path));
    EXPECT_EQ(source.list_directory(path), Names{"END.TXT"});
    ASSERT_EQ(source.list_files().size(), 1u);
    EXPECT_EQ(source.list_files()[0].path, path + "/END.TXT");
    EXPECT_EQ(text_of(source.read_file(path + "/END.TXT")), "end");
}

// A directory of several blocks is read a part at a time, and read again after each of its
// subdirectories: every record of it is still found once, in every part.
TEST(Iso9660Source, LargeDirectoryWithSubdirectoriesBetweenItsRecords) {
    constexpr std::uint32_t entries = 900;  // about 40 KiB of records
    std::vector<IsoRecord> records{dot(root_block)};
    std::uint32_t next_block = 200;
    Names expected;
    for (std::uint32_t i = 0; i < entries; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "E%04u", i);
        expected.emplace_back(name);
        // Every 90th entry is a folder with its own extent from block 200 up: E0000, E0090 and so
        // on to E0810. That gives 10 folders and 890 files in the root.
        if (i % 90 == 0) {
            records.push_back(folder(name, next_block++));
        } else {
            records.push_back(file(std::string(name) + ";1", 0, 0));
        }
    }
    IsoImageBuilder image(next_block + 2);
    // directory() returns the byte length of the records it laid out. The root must exceed 32 KiB
    // so that it spans many blocks, and it must end before block 200, where the subdirectories
    // begin.
    const std::uint32_t root_size = image.directory(root_block, records);
    ASSERT_GT(root_size, 32 * 1024u);
    ASSERT_LT(root_block + root_size / kest::test::iso_block, 200u);
    image.primary_descriptor(root_block, root_size);
    for (std::uint32_t block = 200; block < next_block; ++block) {
        // All ten folders hold an INSIDE.BIN that points at the same data block, next_block.
        image.directory(block, {dot(block), dot_dot(root_block), file("INSIDE.BIN;1", next_block, 2)});
    }
    image.file(next_block, "in");
    kest::test::TempRoot root;
    const Iso9660Source source(write_image(root, image));
    // Each of the 900 names appears once and in record order, so rereading the root after a
    // subdirectory repeats or skips none.
    EXPECT_EQ(source.list_directory(""), expected);
    EXPECT_EQ(source.list_files().size(), 890u + 10u);  // the root's files and one in each folder
    EXPECT_EQ(text_of(source.read_file("E0810/INSIDE.BIN")), "in");
}

TEST(Iso9660Source, FileExtentPastTheEndFailsOnlyWhenRead) {
    IsoImageBuilder image(24);
    image.primary_descriptor(root_block, kest::test::iso_block);
    // CUT.PSS starts at block 23, the image's last, and claims three blocks, so it reaches past
    // the end. GOOD.BIN shows that the rest of the image stays readable.
    image.directory(root_block, {file("GOOD.BIN;1", 20, 2), file("CUT.PSS;1", 23, 3 * kest::test::iso_block)});
    image.file(20, "ok");
    kest::test::TempRoot root;
    Iso9660Source source(write_image(root, image));
    EXPECT_EQ(source.list_files().size(), 2u);
    EXPECT_EQ(text_of(source.read_file("GOOD.BIN")), "ok");
    EXPECT_EQ(error_of([&] { source.read_file("CUT.PSS"); }),
              "Could not read ISO extent: CUT.PSS lies past the end of " + source.image().string());
}

// An image that shrinks after it was opened (a copy still being written, a disc replaced since
// it was listed) fails the read of what is gone, naming the image.
TEST(Iso9660Source, AnImageCutShortSinceItWasOpenedNamesItself) {
    IsoImageBuilder image(24);
    image.primary_descriptor(root_block, kest::test::iso_block);
    image.directory(root_block, {file("GOOD.BIN;1", 20, 2), file("LATE.BIN;1", 23, 4)});
    image.file(20, "ok");
    image.file(23, "late");
    kest::test::TempRoot root;
    const fs::path path = write_image(root, image);
    Iso9660Source source(path);
    // Cutting the file to 21 blocks keeps GOOD.BIN's block 20 but drops LATE.BIN's block 23. The
    // expected message is the read-failure form rather than the past-the-end form seen for extents
    // that exceeded the image when it was opened.
    fs::resize_file(path, 21 * kest::test::iso_block);
    EXPECT_EQ(text_of(source.read_file("GOOD.BIN")), "ok");
    EXPECT_EQ(error_of([&] { source.read_file("LATE.BIN"); }),
              "Could not read ISO extent: LATE.BIN of " + path.string());
}

TEST(Iso9660Source, RejectsWhatIsNoImage) {
    kest::test::TempRoot root;
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    IsoImageBuilder wrong_type(18);
    // This overwrites the first byte of sector 16, the descriptor type, with 2, which is not the
    // primary volume descriptor's type.
    wrong_type.primary_descriptor(root_block, kest::test::iso_block).put(16 * kest::test::iso_block, {2});
    IsoImageBuilder short_root(18);
    // Offset 156 of the primary descriptor holds the root directory record. A length byte of 33,
    // one short of the 34 bytes such a record takes, must be rejected.
    short_root.primary_descriptor(root_block, kest::test::iso_block).put(16 * kest::test::iso_block + 156, {33});
    // With 2048-byte ISO sectors, sector 16 starts at byte 32768. So 30000 bytes end before the
    // descriptor, while 40000 zero bytes cover it but lack the CD001 mark.
    const Case cases[] = {
        {"empty", "", "Could not read ISO primary volume descriptor of "},
        {"too small", std::string(30000, '\0'), "Could not read ISO primary volume descriptor of "},
        {"no descriptor", std::string(40000, '\0'),
         "Unsupported ISO: primary volume descriptor CD001 not found at sector 16 of "},
        {"wrong descriptor type", wrong_type.text(),
         "Unsupported ISO: primary volume descriptor CD001 not found at sector 16 of "},
        {"short root record", short_root.text(), "Invalid ISO root directory record in "},
    };
    for (const Case& c : cases) {
        const fs::path path = root.write("bad.iso", c.bytes);
        EXPECT_EQ(error_of([&] { Iso9660Source source(path); }), c.error + path.string()) << c.name;
    }
    // A directory given as the image fails at open, with its own message rather than a descriptor
    // error.
    EXPECT_EQ(error_of([&] { Iso9660Source source(root.path()); }), "Could not open ISO: " + root.path().string());
}

}  // namespace
