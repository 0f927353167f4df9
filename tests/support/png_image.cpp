/*
 * Decodes 8-bit RGB or RGBA PNG bytes into pixels and converts colours from and to hex text.
 * decodePng gathers the header and the compressed data chunk by chunk, inflates the data in one
 * go, then undoes the row filters from the top down, since a row may build on the one above. On
 * failure it returns false with the reason in error; image may by then hold a size or some pixels,
 * so use it only after true.
 */
#include "support/png_image.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

namespace qtest {

namespace {

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Picks the neighbour nearest to a + b - c; ties go to a, then b, an order the PNG format fixes.
// With a = 10, b = 20, c = 15 the estimate is 15, the distances are 5, 5 and 0, and c wins.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

// The casts keep the low byte of each shift: "#ff8000" gives 255, 128, 0. Text that is not hex
// parses as 0, which is black.
Rgb rgbOf(const std::string& hex) {
    const unsigned long value = std::strtoul(hex.c_str() + (hex[0] == '#' ? 1 : 0), nullptr, 16);
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

std::string hexOf(const Rgb& colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    return text;
}

bool decodePng(const std::string& bytes, PngImage& image, std::string& error) {
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    if (bytes.compare(0, signature.size(), signature) != 0) {
        error = "not a PNG file";
        return false;
    }
    std::string compressed;
    int depth = 0;
    int colourType = 0;
    int interlace = 0;
    // A chunk takes 12 bytes besides its data: length and type before it, a checksum after it.
    for (std::size_t at = signature.size(); at + 12 <= bytes.size();) {
        const std::uint32_t length = bigEndian(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (at + 12 + length > bytes.size()) {
            error = "chunk " + type + " runs past the end of the file";
            return false;
        }
        const std::string data = bytes.substr(at + 8, length);
        if (type == "IHDR" && length >= 13) {
            image.width = static_cast<int>(bigEndian(data, 0));
            image.height = static_cast<int>(bigEndian(data, 4));
            depth = static_cast<unsigned char>(data[8]);
            colourType = static_cast<unsigned char>(data[9]);
            interlace = static_cast<unsigned char>(data[12]);
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks, so they are joined before
            // inflating.
            compressed += data;
        } else if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : 0;
    if (depth != 8 || channels == 0 || interlace != 0 || image.width <= 0 || image.height <= 0) {
        error = "a PNG of depth " + std::to_string(depth) + ", colour type " +
                std::to_string(colourType) + ", interlace " + std::to_string(interlace) +
                ": only 8-bit RGB or RGBA without interlace is read here";
        return false;
    }
    // Each row is preceded by its filter byte: an RGB image 2 pixels wide has a stride of 6 and
    // takes 7 bytes per row.
    const std::size_t stride = static_cast<std::size_t>(image.width) * channels;
    std::string raw((stride + 1) * static_cast<std::size_t>(image.height), '\0');
    uLongf rawSize = static_cast<uLongf>(raw.size());
    // rawSize goes in as the room available and comes back as the bytes written, so data that is
    // too short fails as well as data that is too long.
    if (uncompress(reinterpret_cast<Bytef*>(&raw[0]), &rawSize,
                   reinterpret_cast<const Bytef*>(compressed.data()),
                   static_cast<uLong>(compressed.size())) != Z_OK ||
        rawSize != raw.size()) {
        error = "the image data does not inflate to its size";
        return false;
    }
    // Undo each row's filter, against the row above as already undone.
    std::vector<unsigned char> previous(stride, 0);
    std::vector<unsigned char> row(stride);
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, Rgb{});
    for (int y = 0; y < image.height; ++y) {
        const std::size_t start = static_cast<std::size_t>(y) * (stride + 1);
        const int filter = static_cast<unsigned char>(raw[start]);
        for (std::size_t i = 0; i < stride; ++i) {
            const int x = static_cast<unsigned char>(raw[start + 1 + i]);
            // The same channel's byte to the left, above, and above left; outside the image they
            // count as 0.
            const int a = i >= static_cast<std::size_t>(channels) ? row[i - channels] : 0;
            const int b = previous[i];
            const int c = i >= static_cast<std::size_t>(channels) ? previous[i - channels] : 0;
            int value = x;
            switch (filter) {
                case 0:
                    break;
                case 1:
                    value = x + a;
                    break;
                case 2:
                    value = x + b;
                    break;
                case 3:
                    value = x + (a + b) / 2;
                    break;
                case 4:
                    value = x + paeth(a, b, c);
                    break;
                default:
                    error = "row " + std::to_string(y) + ": unknown filter";
                    return false;
            }
            // Filters work modulo 256: 200 + 100 is stored as 44.
            row[i] = static_cast<unsigned char>(value & 0xFF);
        }
        for (int x = 0; x < image.width; ++x) {
            const std::size_t p = static_cast<std::size_t>(x) * channels;
            // For RGBA the fourth byte, alpha, is dropped.
            image.pixels[static_cast<std::size_t>(y) * image.width + x] = {row[p], row[p + 1],
                                                                           row[p + 2]};
        }
        previous.swap(row);
    }
    return true;
}

}  // namespace qtest
