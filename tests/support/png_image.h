#pragma once

// Reading a PNG file as a browser's screenshot writes it (8-bit RGB or RGBA,
// not interlaced) into its pixels, with zlib for the compressed data.

#include <cstdint>
#include <string>
#include <vector>

namespace qtest {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb& other) const { return r == other.r && g == other.g && b == other.b; }
    bool operator!=(const Rgb& other) const { return !(*this == other); }
};

// "#2e7d32" as a colour.
Rgb rgbOf(const std::string& hex);
std::string hexOf(const Rgb& colour);

struct PngImage {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // row by row from the top
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The image in the bytes of a PNG file; false with error when it is not one
// this reader takes.
bool decodePng(const std::string& bytes, PngImage& image, std::string& error);

}  // namespace qtest
