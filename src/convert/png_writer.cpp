#include "convert/png_writer.hpp"

#include "core/atomic_file.hpp"
#include "core/text.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace kest::convert {

namespace {

constexpr std::size_t max_stored_block = 65535;
constexpr std::uint8_t png_signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// zlib's checksum functions take at most a 32-bit length per call.
template <typename Checksum>
std::uint32_t update_checksum(Checksum checksum, std::uint32_t value, const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t most = 1u << 30;
    for (std::size_t done = 0; done < size; done += most) {
        const std::size_t length = std::min(most, size - done);
        value = static_cast<std::uint32_t>(checksum(value, bytes + done, static_cast<uInt>(length)));
    }
    return value;
}

// The PNG standard's CRC-32 (reflected polynomial EDB88320, initial and final value all ones)
// is zlib's; its table-driven code gives the same sums as the bitwise definition, many
// times faster.
std::uint32_t crc32_of(const std::uint8_t* bytes, std::size_t size) {
    return update_checksum(::crc32, static_cast<std::uint32_t>(::crc32(0, nullptr, 0)), bytes, size);
}

void append_le16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Bytes in stored blocks plus their five-byte headers, the two-byte header and the Adler-32.
std::uint64_t zlib_stream_size(std::uint64_t data_size) {
    const std::uint64_t blocks = std::max<std::uint64_t>(1, (data_size + max_stored_block - 1) / max_stored_block);
    return data_size + 5 * blocks + 6;
}

// Appends the zlib stream of `size` bytes of data that `copy_next(out, count)` appends
// `count` at a time, in order. The stream is built in place, so the data is copied once.
template <typename CopyNext>
void append_zlib_stored_stream(std::vector<std::uint8_t>& out, std::size_t size, CopyNext copy_next) {
    out.push_back(0x78);
    out.push_back(0x01);
    std::uint32_t adler = static_cast<std::uint32_t>(::adler32(0, nullptr, 0));
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min(max_stored_block, size - offset);
        const bool last = offset + length == size;
        out.push_back(last ? 1 : 0);
        append_le16(out, static_cast<std::uint16_t>(length));
        append_le16(out, static_cast<std::uint16_t>(~length & 0xFFFF));
        const std::size_t start = out.size();
        copy_next(out, length);
        // The sum runs over the block while it is still in the cache.
        adler = update_checksum(::adler32, adler, out.data() + start, length);
        offset += length;
    } while (offset < size);
    append_be32(out, adler);
}

// The scanline bytes of an image, a filter-type byte 0 before each row, handed out in runs
// of any length.
class ScanlineSource {
public:
    ScanlineSource(std::uint32_t width, ByteSpan rgba) : rgba_(rgba), row_bytes_(std::size_t{width} * 4) {}

    void operator()(std::vector<std::uint8_t>& out, std::size_t count) {
        while (count > 0) {
            if (column_ == 0) {
                out.push_back(0);
                column_ = 1;
                --count;
                continue;
            }
            const std::size_t taken = std::min(count, row_bytes_ - (column_ - 1));
            const std::uint8_t* from = rgba_.data + row_ * row_bytes_ + (column_ - 1);
            out.insert(out.end(), from, from + taken);
            count -= taken;
            column_ += taken;
            if (column_ == row_bytes_ + 1) {
                column_ = 0;
                ++row_;
            }
        }
    }

private:
    ByteSpan rgba_;
    std::size_t row_bytes_;
    std::size_t row_ = 0;
    std::size_t column_ = 0;  // 0 before the filter byte, else 1 + the row bytes given
};

void check_rgba_size(std::uint32_t width, std::uint32_t height, ByteSpan rgba) {
    const std::uint64_t row_bytes = std::uint64_t{width} * 4;
    // width × height × 4 can exceed 64 bits for two 32-bit sizes, so compare by division.
    const bool matches = row_bytes == 0 ? rgba.size == 0
                                        : rgba.size % row_bytes == 0 && rgba.size / row_bytes == height;
    if (!matches) throw std::runtime_error("PNG RGBA byte count does not match dimensions");
}

}  // namespace

void append_be32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 24));
    bytes.push_back(static_cast<std::uint8_t>(value >> 16));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

void append_png_chunk(std::vector<std::uint8_t>& bytes, std::string_view type, ByteSpan data) {
    if (data.size > std::numeric_limits<std::uint32_t>::max()) {
        throw std::runtime_error("PNG chunk is too large");
    }
    append_be32(bytes, static_cast<std::uint32_t>(data.size));
    const std::size_t type_start = bytes.size();
    bytes.insert(bytes.end(), type.begin(), type.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    append_be32(bytes, crc32_of(bytes.data() + type_start, bytes.size() - type_start));
}

std::vector<std::uint8_t> png_scanlines(std::uint32_t width, std::uint32_t height, ByteSpan rgba) {
    check_rgba_size(width, height, rgba);
    std::vector<std::uint8_t> scanlines;
    scanlines.reserve(rgba.size + height);
    ScanlineSource(width, rgba)(scanlines, rgba.size + height);
    return scanlines;
}

std::vector<std::uint8_t> zlib_stored_stream(ByteSpan data) {
    std::vector<std::uint8_t> stream;
    stream.reserve(zlib_stream_size(data.size));
    std::size_t offset = 0;
    append_zlib_stored_stream(stream, data.size, [&](std::vector<std::uint8_t>& out, std::size_t count) {
        out.insert(out.end(), data.data + offset, data.data + offset + count);
        offset += count;
    });
    return stream;
}

// The same bytes as the chunks of png_scanlines and zlib_stored_stream put together, built in
// one buffer: the pixels are copied once and each checksum reads them once.
std::vector<std::uint8_t> encode_png_rgba(std::uint32_t width, std::uint32_t height, ByteSpan rgba) {
    if (width == 0 || height == 0) throw std::runtime_error("PNG dimensions cannot be zero");
    check_rgba_size(width, height, rgba);
    const std::size_t scanline_bytes = rgba.size + height;
    const std::uint64_t idat_size = zlib_stream_size(scanline_bytes);
    if (idat_size > std::numeric_limits<std::uint32_t>::max()) throw std::runtime_error("PNG chunk is too large");

    std::vector<std::uint8_t> header;
    append_be32(header, width);
    append_be32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});

    std::vector<std::uint8_t> file;
    file.reserve(static_cast<std::size_t>(idat_size) + 57);
    file.insert(file.end(), std::begin(png_signature), std::end(png_signature));
    append_png_chunk(file, "IHDR", header);
    append_be32(file, static_cast<std::uint32_t>(idat_size));
    const std::size_t idat_type = file.size();
    file.insert(file.end(), {'I', 'D', 'A', 'T'});
    append_zlib_stored_stream(file, scanline_bytes, ScanlineSource(width, rgba));
    append_be32(file, crc32_of(file.data() + idat_type, file.size() - idat_type));
    append_png_chunk(file, "IEND", ByteSpan());
    return file;
}

void write_png_rgba(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, ByteSpan rgba) {
    const std::vector<std::uint8_t> file = encode_png_rgba(width, height, rgba);
    if (path.has_parent_path()) create_folders(path.parent_path());
    switch (write_file_atomically(path, file)) {
        case AtomicWriteResult::written:
            return;
        case AtomicWriteResult::create_failed:
            throw std::runtime_error("Could not create PNG file: " + path_to_generic_utf8(path));
        case AtomicWriteResult::write_failed:
            throw std::runtime_error("Could not write PNG file: " + path_to_generic_utf8(path));
    }
}

}  // namespace kest::convert
