// Any bytes as the block that a successful "fnIDCardRead" left behind (the
// input from the block's start, zero bytes after it), and any card text type:
// the nine texts never reach past their buffers, and the card text written
// for the host fits the bound the host is told to provide (1,263 bytes plus
// the photo path for type 0), in a buffer of exactly that size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "devices/id_card/card_read.h"
#include "devices/id_card/id_card_reader.h"
#include "fuzz_check.h"

namespace {

constexpr std::size_t TypeZeroBound = 1263;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // First byte: the type, from -2 to 17, so that types outside 0..15 are
    // tried too; the second, when there is one, the photo path's length.
    const std::int32_t type = static_cast<std::int32_t>(data[0] % 20) - 2;
    const std::size_t photoLength = size > 1 ? data[1] : 0;
    const std::size_t skip = std::min<std::size_t>(size, 2);

    const std::unique_ptr<char[]> block(new char[IDCardReader::BlockSize]());
    std::memcpy(block.get(), data + skip,
                std::min<std::size_t>(size - skip, IDCardReader::BlockSize));
    IdCardInfo info;
    IDCardReader::takeTexts(block.get(), info);
    info.photoPath.assign(photoLength, 'p');
    for (std::size_t k = 0; k < info.texts.size(); ++k) {
        const std::string& text = info.texts[k];
        fuzzCheck(text.size() <= IDCardReader::TextSizes[k], "a text stays in its buffer");
        fuzzCheck(text.find('\0') == std::string::npos, "a text ends at its first zero byte");
        fuzzCheck(
            std::memcmp(text.data(), block.get() + IDCardReader::TextOffsets[k], text.size()) == 0,
            "a text is its buffer's bytes");
    }

    // What the host had to provide for this type: the whole text for type 0
    // (and the types that count as 0), the longest position otherwise.
    const bool joined = type < 0 || type > 15;
    std::size_t bound = TypeZeroBound + info.photoPath.size();
    if (!joined && type != 0) {
        bound = type <= 9    ? IDCardReader::TextSizes[type - 1]
                : type == 15 ? info.photoPath.size()
                             : 1;
    }
    // One byte more, which must keep its value: nothing is written past the
    // text, and no terminating zero.
    const std::unique_ptr<char[]> buffer(new char[bound + 1]);
    std::memset(buffer.get(), '#', bound + 1);
    const std::int32_t written = formatCardText(info, type, buffer.get());
    fuzzCheck(written >= 0 && static_cast<std::size_t>(written) <= bound,
              "the card text fits the host's buffer");
    fuzzCheck(buffer[static_cast<std::size_t>(written)] == '#', "nothing after the text");
    if (joined || type == 0) {
        std::size_t expected = 14 + 1 + info.photoPath.size();
        for (const std::string& text : info.texts) {
            expected += text.size();
        }
        fuzzCheck(static_cast<std::size_t>(written) == expected,
                  "type 0 joins fifteen positions with \"|\"");
    } else if (type <= 9) {
        const std::string& text = info.texts[static_cast<std::size_t>(type - 1)];
        fuzzCheck(static_cast<std::size_t>(written) == text.size() &&
                      std::memcmp(buffer.get(), text.data(), text.size()) == 0,
                  "types 1 to 9 give one text");
    }
    return 0;
}
