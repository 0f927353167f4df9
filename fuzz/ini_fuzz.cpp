// Any bytes as an INI file: the byte-order mark, line splitting, parsing and
// the value codecs must neither crash nor read out of bounds.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "config/ini_text.h"
#include "config/ini_value.h"

using namespace tavrel::utility;

// Takes one input through the whole reading path, each step feeding the next, then encodes the
// floating-point values left at the end. No result is compared, so a run fails only by crashing,
// throwing or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string content(reinterpret_cast<const char*>(data), size);
    std::string bom;
    ini::removeBom(content, bom, {{0, "\xEF\xBB\xBF"}, {1, "\xEF\xBB\xBF"}}, 0);
    const auto sections = ini::parseLines(ini::splitLines(content, "; "));
    // The stream and the targets are shared by all items, so each decode starts from whatever
    // state the one before left.
    std::istringstream stream;
    std::string text;
    bool flag = true;
    std::int32_t number = 3;
    std::int64_t wide = 0;
    float single = 0;
    double precise = 0;
    for (const auto& section : sections) {
        for (const auto& item : section.items) {
            // Each value goes to all six types whatever its text, so a word such as "abc" reaches
            // the number decoders too.
            ini::decodeValue(IniValueType::String, &text, stream, item.second);
            ini::decodeValue(IniValueType::Bool, &flag, stream, item.second);
            ini::decodeValue(IniValueType::Int, &number, stream, item.second);
            ini::decodeValue(IniValueType::LongLong, &wide, stream, item.second);
            ini::decodeValue(IniValueType::Float, &single, stream, item.second);
            ini::decodeValue(IniValueType::Double, &precise, stream, item.second);
        }
    }
    // With no items in the input, both values encoded here are still zero.
    bool ok = false;
    (void)ini::encodeValue(IniValueType::Double, &precise, 0, ok);
    (void)ini::encodeValue(IniValueType::Float, &single, -1, ok);
    return 0;
}
