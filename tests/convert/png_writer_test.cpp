/*
 * Checks the PNG encoder and file writer from both ends. Whole files are written at several sizes,
 * passed through pngcheck, decoded by Python and measured, while encode_png_rgba is compared byte
 * for byte with a file assembled from append_png_chunk, zlib_stored_stream and png_scanlines, each
 * of which is also tested on its own. The remaining tests cover how write_png_rgba handles files:
 * it rejects bad input before touching the disk and writes to a sibling path ending in .tmp that
 * is renamed over the target. It keeps the old file when that fails, and its errors name the final
 * path.
 */
#include "convert/png_writer.hpp"

#include "support/png_check.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Fills width × height × 4 bytes with i * 7 + i / 5 kept to its low eight bits, so neighbouring
// bytes differ and a shifted, dropped or reordered byte changes the result; for example i = 5
// gives 35 + 1 = 36. Width is widened to std::size_t before multiplying, so the product is not
// formed in 32 bits.
Bytes pattern_pixels(std::uint32_t width, std::uint32_t height) {
    Bytes rgba(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
    return rgba;
}

// Returns a file's contents as a byte vector so it compares directly with the encoder's output.
Bytes file_bytes(const fs::path& path) {
    const std::string text = kest::test::read_bytes(path);
    return Bytes(text.begin(), text.end());
}

struct SizeCase {
    std::uint32_t width;
    std::uint32_t height;
};

// Lets GoogleTest show a parameter as width x height in failure output instead of raw bytes.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.width << "x" << c.height; }

class PngRoundTrip : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PngRoundTrip, PassesPngcheckAndDecodesToTheSamePixels) {
    if (!kest::test::have_png_tools()) GTEST_SKIP() << "pngcheck or python3 missing";
    const auto [width, height] = GetParam();
    kest::test::TempRoot root;
    // The image goes into a subfolder of the fresh root, so the writer has to create the missing
    // parent before writing.
    const fs::path path = root.path() / "out/image.png";
    const Bytes rgba = pattern_pixels(width, height);
    kest::convert::write_png_rgba(path, width, height, rgba);

    // An empty string means pngcheck reported nothing for the file.
    EXPECT_EQ(kest::test::pngcheck_problems(path), "");
    const auto decoded = kest::test::decode_png_with_python(path);
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    EXPECT_EQ(decoded.rgba, rgba);

    // Stored blocks only: S scanline bytes in B blocks make exactly S + 5B + 63 bytes.
    const std::uint64_t scanline_bytes = std::uint64_t{height} * (1 + 4 * std::uint64_t{width});
    // Ceiling division by 65535, the longest stored block, with at least one block. For 1x1, S = 1
    // × (1 + 4) = 5 and B = 1, so the file is 5 + 5 + 63 = 73 bytes; the 63 is the part of the
    // file that does not grow with the image.
    const std::uint64_t blocks = std::max<std::uint64_t>(1, (scanline_bytes + 65534) / 65535);
    EXPECT_EQ(fs::file_size(path), scanline_bytes + 5 * blocks + 63);
    // The temporary sibling must be gone after a successful write.
    EXPECT_FALSE(fs::exists(root.path() / "out/image.png.tmp"));
}

// Single-pixel rows and columns, odd sizes, and 301x217, whose S = 217 × 1205 = 261485 scanline
// bytes need four stored blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, PngRoundTrip,
                         ::testing::Values(SizeCase{1, 1}, SizeCase{3, 5}, SizeCase{7, 1}, SizeCase{1, 9},
                                           SizeCase{16383, 1},  // exactly one full stored block
                                           SizeCase{301, 217}));

TEST(PngWriter, OnePixelFileBytes) {
    // One pixel gives the smallest possible file, so every byte of the signature and IHDR can be
    // listed.
    const Bytes file = kest::convert::encode_png_rgba(1, 1, Bytes{0x10, 0x20, 0x30, 0x40});
    const Bytes expected_start = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,  // signature
                                  0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0};
    // Checked first so the slice below never reads past the end of the file.
    ASSERT_GE(file.size(), expected_start.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + expected_start.size()), expected_start);

    // IDAT: zlib header, one final stored block of 5 bytes, then the Adler-32 of those bytes.
    const Bytes idat = {0, 0, 0, 16, 'I', 'D', 'A', 'T', 0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF,
                        0x00, 0x10, 0x20, 0x30, 0x40};
    // The IHDR CRC is skipped rather than compared; only its four bytes' place is accounted for.
    const std::size_t idat_start = expected_start.size() + 4;  // after the IHDR CRC
    EXPECT_EQ(Bytes(file.begin() + idat_start, file.begin() + idat_start + idat.size()), idat);
    // a = 1 + 0x00 + 0x10 + 0x20 + 0x30 + 0x40 = 0xA1; b = 0x01 + 0x11 + 0x31 + 0x61 + 0xA1 = 0x145
    const Bytes adler = {0x01, 0x45, 0x00, 0xA1};
    // The checksum follows the block data directly, most significant byte first.
    EXPECT_EQ(Bytes(file.begin() + idat_start + idat.size(), file.begin() + idat_start + idat.size() + 4), adler);

    const Bytes iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    // IEND has no data, so the last 12 bytes are its length, type and CRC.
    EXPECT_EQ(Bytes(file.end() - 12, file.end()), iend);
}

// The encoder builds the file in one pass; it must give exactly the chunks that the separate
// steps give, also where rows and stored blocks end at different places.
TEST(PngWriter, FileIsTheChunksOfItsParts) {
    // 16384x1 gives 1 + 65536 = 65537 scanline bytes, so a second stored block holds the last two
    // bytes of the only row; 5000x30 has 20001-byte rows and 600030 bytes in ten blocks, so block
    // ends fall inside rows.
    for (const SizeCase size : {SizeCase{1, 1}, SizeCase{3, 5}, SizeCase{16383, 1}, SizeCase{16384, 1},
                                SizeCase{5000, 30}, SizeCase{301, 217}}) {
        const Bytes rgba = pattern_pixels(size.width, size.height);
        // IHDR data: width and height big-endian, then the five fixed fields the encoder is
        // expected to write.
        Bytes header;
        kest::convert::append_be32(header, size.width);
        kest::convert::append_be32(header, size.height);
        header.insert(header.end(), {8, 6, 0, 0, 0});
        Bytes expected = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        kest::convert::append_png_chunk(expected, "IHDR", header);
        kest::convert::append_png_chunk(
            expected, "IDAT",
            kest::convert::zlib_stored_stream(kest::convert::png_scanlines(size.width, size.height, rgba)));
        // IEND is an empty chunk, so only its header and CRC are appended.
        kest::convert::append_png_chunk(expected, "IEND", kest::ByteSpan());

        EXPECT_EQ(kest::convert::encode_png_rgba(size.width, size.height, rgba), expected)
            << size.width << "x" << size.height;
    }
}

TEST(PngWriter, StoredBlocksAreCutAt65535Bytes) {
    struct BlockCase {
        std::size_t size;
        std::vector<std::size_t> blocks;
    };
    // Sizes at and around multiples of 65535: empty input still gives one final block of length 0,
    // and 131071 = 2 × 65535 + 1 leaves a one-byte third block.
    for (const auto& c : {BlockCase{0, {0}}, BlockCase{65535, {65535}}, BlockCase{65536, {65535, 1}},
                          BlockCase{131071, {65535, 65535, 1}}}) {
        const Bytes data(c.size, 0xAB);
        const Bytes stream = kest::convert::zlib_stored_stream(data);
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(stream[0], 0x78);
        EXPECT_EQ(stream[1], 0x01);
        // Position 2 skips the two header bytes checked above.
        std::size_t pos = 2;
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            ASSERT_LE(pos + 5, stream.size()) << c.size;
            const bool last = i + 1 == c.blocks.size();
            // Only the last block carries 1 in its first byte; every earlier block carries 0.
            EXPECT_EQ(stream[pos], last ? 1 : 0) << c.size << " block " << i;
            // Length and its complement are little-endian 16-bit values, and the complement must
            // equal the length XOR 0xFFFF.
            const std::size_t length = stream[pos + 1] | (stream[pos + 2] << 8);
            const std::size_t inverse = stream[pos + 3] | (stream[pos + 4] << 8);
            EXPECT_EQ(length, c.blocks[i]) << c.size << " block " << i;
            EXPECT_EQ(inverse, 0xFFFF ^ length);
            pos += 5 + length;
        }
        // After the last block exactly four bytes must remain, for the checksum.
        EXPECT_EQ(pos + 4, stream.size()) << c.size;
    }
}

TEST(PngWriter, Adler32OfAbc) {
    // For "abc" (97, 98, 99): a = 1 + 97 + 98 + 99 = 295 = 0x127 and b = 98 + 196 + 295 = 589 =
    // 0x24D, written big-endian as b then a.
    const Bytes stream = kest::convert::zlib_stored_stream(std::string_view("abc"));
    EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), (Bytes{0x02, 0x4D, 0x01, 0x27}));
}

TEST(PngWriter, ScanlinesPrefixEachRowWithFilterZero) {
    const Bytes rgba = pattern_pixels(2, 2);
    // Each 2-pixel row is 8 bytes, so the result is 18 bytes: a zero, row one, a zero, row two.
    const Bytes rows = kest::convert::png_scanlines(2, 2, rgba);
    Bytes expected = {0};
    expected.insert(expected.end(), rgba.begin(), rgba.begin() + 8);
    expected.push_back(0);
    expected.insert(expected.end(), rgba.begin() + 8, rgba.end());
    EXPECT_EQ(rows, expected);
}

TEST(PngWriter, BadInputWritesNothing) {
    kest::test::TempRoot root;
    struct BadCase {
        std::uint32_t width;
        std::uint32_t height;
        std::size_t bytes;
        const char* message;
    };
    // Zero height, zero width, 15 bytes where 2 × 2 × 4 = 16 are needed, and 2^31 × 2^31 pixels,
    // whose byte count of 2^64 does not fit in 64 bits but must still be reported as a mismatch.
    for (const auto& c : {BadCase{100, 0, 0, "PNG dimensions cannot be zero"},
                          BadCase{0, 3, 0, "PNG dimensions cannot be zero"},
                          BadCase{2, 2, 15, "PNG RGBA byte count does not match dimensions"},
                          BadCase{0x80000000u, 0x80000000u, 16, "PNG RGBA byte count does not match dimensions"}}) {
        const fs::path path = root.path() / "new/bad.png";
        const Bytes rgba(c.bytes, 0);
        try {
            kest::convert::write_png_rgba(path, c.width, c.height, rgba);
            ADD_FAILURE() << "no error for " << c.width << "x" << c.height;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // The parent folder must not exist afterwards, so the input is checked before any folder
        // is created.
        EXPECT_FALSE(fs::exists(root.path() / "new")) << "folder created for " << c.message;
    }
}

TEST(PngWriter, ReplacesAnExistingFile) {
    kest::test::TempRoot root;
    const fs::path path = root.write("a.png", "old contents that are not a PNG");
    const Bytes rgba = pattern_pixels(2, 1);
    kest::convert::write_png_rgba(path, 2, 1, rgba);
    // The file holds exactly the encoder's bytes, with nothing of the old contents left over.
    EXPECT_EQ(file_bytes(path), kest::convert::encode_png_rgba(2, 1, rgba));
}

TEST(PngWriter, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    kest::test::TempRoot root;
    const Bytes rgba = pattern_pixels(1, 1);

    // The temporary name is taken by a folder: the file cannot be created.
    const fs::path blocked = root.write("blocked.png", "old");
    // A folder at the .tmp name makes creating the temporary file fail.
    fs::create_directories(root.path() / "blocked.png.tmp");
    try {
        kest::convert::write_png_rgba(blocked, 1, 1, rgba);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        // The message names the final path, not the temporary one.
        EXPECT_EQ(std::string(error.what()), "Could not create PNG file: " + blocked.generic_string());
    }
    // The existing file is untouched because the failure comes before any rename.
    EXPECT_EQ(kest::test::read_bytes(blocked), "old");

    // The final name is a folder with content: the rename fails after the bytes were written.
    const fs::path folder = root.path() / "folder.png";
    // Renaming a file onto a folder fails, and the entry inside shows afterwards that the folder
    // was neither removed nor replaced.
    fs::create_directories(folder / "inside");
    try {
        kest::convert::write_png_rgba(folder, 1, 1, rgba);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Could not write PNG file: " + folder.generic_string());
    }
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    // The temporary that was written is deleted when the rename fails.
    EXPECT_FALSE(fs::exists(root.path() / "folder.png.tmp"));
}

TEST(PngWriter, FolderThatCannotBeCreatedIsAFileSystemError) {
    kest::test::TempRoot root;
    const fs::path file = root.write("plain", "x");
    // The parent path runs through a regular file, so creating folders fails, and the error
    // arrives as std::filesystem::filesystem_error rather than as a PNG message.
    EXPECT_THROW(kest::convert::write_png_rgba(file / "sub/a.png", 1, 1, pattern_pixels(1, 1)), fs::filesystem_error);
}

TEST(PngWriter, BareFileNameWritesIntoTheCurrentFolder) {
    kest::test::TempRoot root;
    const fs::path previous = fs::current_path();
    fs::current_path(root.path());
    // A bare name has an empty parent path, and writing must still succeed in the current folder.
    kest::convert::write_png_rgba("bare.png", 1, 1, pattern_pixels(1, 1));
    // The working folder is restored before the check so later tests run where they started.
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_regular_file(root.path() / "bare.png"));
}

}  // namespace
