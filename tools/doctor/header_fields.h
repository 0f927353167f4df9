#pragma once

// Reading fixed-width fields out of a program file's bytes, as the doctor's
// header and version readers do.

#include <cstdint>
#include <string>

namespace kiosk {

// Unsigned header fields of a given width and byte order. A field beyond
// the bytes read reads as 0, which no reader takes for a real value.
class Fields {
  public:
    Fields(const std::string& bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

    bool has(std::uint64_t at, int width) const {
        return at <= bytes_.size() && bytes_.size() - at >= static_cast<std::uint64_t>(width);
    }

    std::uint64_t at(std::uint64_t offset, int width) const {
        if (!has(offset, width)) {
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            const int index = bigEndian_ ? i : width - 1 - i;
            value = (value << 8) |
                    static_cast<unsigned char>(
                        bytes_[static_cast<std::size_t>(offset) + static_cast<std::size_t>(index)]);
        }
        return value;
    }

  private:
    const std::string& bytes_;
    bool bigEndian_;
};

}  // namespace kiosk
