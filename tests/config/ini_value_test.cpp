// The value codec: decoding file text into typed fields and encoding fields
// into the text write() puts in the file.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "config/ini_value.h"

namespace {

using tavrel::utility::IniValueType;
using tavrel::utility::ini::decodes;
using tavrel::utility::ini::decodeValue;
using tavrel::utility::ini::encodeValue;

// Decodes text into a field that starts at before and returns the field.
template <class Field>
Field decoded(IniValueType type, const std::string& text, Field before) {
    // The stream is new for each call, so no case here depends on what an earlier text left on it;
    // ReusesOneStreamAcrossValues covers a shared stream.
    std::istringstream stream;
    Field field = before;
    // True is expected even for text such as "abc" that stores nothing: the return value tells
    // that the type is known, not that the field changed.
    EXPECT_TRUE(decodeValue(type, &field, stream, text)) << "'" << text << "'";
    return field;
}

// For text that yields no value, expected repeats the value the field started with.
template <class Field>
struct DecodeCase {
    std::string text;
    Field expected;
};

TEST(IniDecodeValue, Bool) {
    // Only six exact spellings are known; anything else leaves the field, so
    // each case runs from both starting values.
    struct Case {
        std::string text;
        int expected;  // 1 true, 0 false, -1 unchanged
    };
    const Case cases[] = {
        {"TRUE", 1},  {"1", 1},      {"true", 1},   {"FALSE", 0},        {"0", 0},
        {"false", 0}, {"True", -1},  {"False", -1}, {"yes", -1},         {"no", -1},
        {"", -1},     {" true", -1}, {"true ", -1}, {"true ; note", -1}, {"2", -1},
        {"01", -1},   {"on", -1},
    };
    for (const Case& c : cases) {
        for (bool before : {false, true}) {
            // For -1 the expectation follows the start: "yes" must give false from false and true
            // from true. A decoder that stored false for unknown text would pass the first and
            // fail the second.
            const bool expected = c.expected == -1 ? before : c.expected == 1;
            EXPECT_EQ(decoded(IniValueType::Bool, c.text, before), expected)
                << "'" << c.text << "' from " << before;
        }
    }
}

TEST(IniDecodeValue, Int) {
    // No text below decodes to 7, so a result of 7 means the field was not touched.
    const std::int32_t kept = 7;
    // Leading blanks are skipped and the longest decimal prefix counts: "12abc" gives 12, "1.9"
    // stops at the point and "0x10" at the x. Stream extraction itself stores 0 on a failed parse
    // and the nearest limit on overflow, so extracting straight into the field would break the
    // kept cases: "abc" would give 0 and "2147483648" would give 2147483647.
    const DecodeCase<std::int32_t> cases[] = {
        {"42", 42},
        {"-17", -17},
        {"+5", 5},
        {"12abc", 12},
        {"  12", 12},
        {"\t12", 12},
        {"1.9", 1},
        {"0x10", 0},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", kept},
        {"-2147483649", kept},
        {"99999999999", kept},
        {"abc", kept},
        {"", kept},
        {" ", kept},
        {"-", kept},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(IniValueType::Int, c.text, kept), c.expected) << "'" << c.text << "'";
    }
}

TEST(IniDecodeValue, LongLong) {
    const std::int64_t kept = 7;
    // The same rules at 64 bits: 99999999999, refused for Int, fits here, and the range ends
    // between 9223372036854775807 and 9223372036854775808.
    const DecodeCase<std::int64_t> cases[] = {
        {"99999999999", 99999999999LL},
        {"-99999999999x", -99999999999LL},
        {" 5", 5},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", kept},
        {"x1", kept},
        {"", kept},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(IniValueType::LongLong, c.text, kept), c.expected)
            << "'" << c.text << "'";
    }
}

TEST(IniDecodeValue, Float) {
    const float kept = 7.0f;
    // The stored values are exact in binary, so plain equality is enough. "1e39" is a valid number
    // but lies past the largest float, about 3.4e38, and must leave the field alone.
    const DecodeCase<float> cases[] = {
        {"0.5", 0.5f}, {"-0.125", -0.125f}, {"1e3", 1000.0f}, {" 2.25x", 2.25f}, {".5", 0.5f},
        {"3", 3.0f},   {"abc", kept},       {"", kept},       {"1e39", kept},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(IniValueType::Float, c.text, kept), c.expected) << "'" << c.text << "'";
    }
}

TEST(IniDecodeValue, Double) {
    const double kept = 7.0;
    // 0.1 has no exact binary form, so that case asks for the very double the literal gives.
    // "1e400" exceeds the largest double, about 1.8e308, and is kept out like text with no digits.
    const DecodeCase<double> cases[] = {
        {"0.1", 0.1},    {"1e300", 1e300}, {"3.5kg", 3.5}, {"-2", -2.0},
        {"1e400", kept}, {"kg", kept},     {"", kept},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(IniValueType::Double, c.text, kept), c.expected) << "'" << c.text << "'";
    }
}

TEST(IniDecodeValue, StringIsTakenVerbatim) {
    // The explicit length 3 keeps the zero byte and the y; built from the bare literal, the string
    // would end after x. The empty text must replace "before", whereas for the numeric types it
    // leaves the field as it was.
    const std::string cases[] = {"", " a = b ", "COM5", std::string("x\0y", 3), "\xC9\xA8"};
    for (const std::string& text : cases) {
        // Field is named because "before" alone would deduce const char* instead of std::string.
        EXPECT_EQ(decoded<std::string>(IniValueType::String, text, "before"), text);
    }
}

TEST(IniDecodeValue, ReusesOneStreamAcrossValues) {
    // A failed extraction and one that reached the end of its text both leave
    // flags on the stream; the next value must not see them.
    std::istringstream stream;
    std::int32_t field = 0;
    ASSERT_TRUE(decodeValue(IniValueType::Int, &field, stream, "abc"));
    ASSERT_TRUE(decodeValue(IniValueType::Int, &field, stream, "5"));
    // If the failure of "abc" stayed on the stream, "5" could not be extracted and the field would
    // still be 0.
    EXPECT_EQ(field, 5);
    ASSERT_TRUE(decodeValue(IniValueType::Int, &field, stream, "12"));
    ASSERT_TRUE(decodeValue(IniValueType::Int, &field, stream, "34 and more"));
    // Reading "12" ran to the end of its text; with that flag left set, the field would still hold
    // 12.
    EXPECT_EQ(field, 34);
    double number = 0.0;
    // The previous text was left unread from " and more" on, so this value must come from its own
    // text and not from that remainder.
    ASSERT_TRUE(decodeValue(IniValueType::Double, &number, stream, "0.25"));
    EXPECT_EQ(number, 0.25);
}

TEST(IniDecodeValue, UnknownTypeStoresNothing) {
    // The target is a byte buffer, so that any write would show.
    for (IniValueType type :
         {IniValueType::None, static_cast<IniValueType>(7), static_cast<IniValueType>(-1)}) {
        unsigned char bytes[16] = {};
        std::istringstream stream;
        EXPECT_FALSE(decodeValue(type, bytes, stream, "1"));
        for (unsigned char byte : bytes) {
            EXPECT_EQ(byte, 0);
        }
    }
}

// Whether decodeValue changes a field of type that starts at before.
template <class Field>
bool stores(IniValueType type, const std::string& text, Field before) {
    // A text that decodes to the starting value looks the same as one that stores nothing, so
    // before must be a value the text cannot give.
    return decoded(type, text, before) != before;
}

TEST(IniDecodes, TellsWhetherDecodeValueStores) {
    struct Case {
        IniValueType type;
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        {IniValueType::Bool, "true", true},
        {IniValueType::Bool, "0", true},
        {IniValueType::Bool, "True", false},
        {IniValueType::Bool, "false ", false},
        {IniValueType::Int, "42", true},
        {IniValueType::Int, " 7 trays", true},
        {IniValueType::Int, "x", false},
        {IniValueType::Int, "", false},
        {IniValueType::Int, "99999999999", false},
        {IniValueType::LongLong, "99999999999", true},
        {IniValueType::Float, "1e3", true},
        {IniValueType::Double, "e3", false},
        {IniValueType::String, "", true},
        {IniValueType::None, "1", false},
        {static_cast<IniValueType>(7), "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(static_cast<int>(c.type)) + " '" + c.text + "'");
        EXPECT_EQ(decodes(c.type, c.text), c.expected);
    }
    // Against decodeValue itself, from starting values no case's text gives.
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(static_cast<int>(c.type)) + " '" + c.text + "'");
        switch (c.type) {
            case IniValueType::Bool:
                // One start is not enough for Bool: "true" shows only from false and "0" only from
                // true, while "True" changes neither.
                EXPECT_EQ(stores(c.type, c.text, false) || stores(c.type, c.text, true),
                          c.expected);
                break;
            case IniValueType::Int:
                EXPECT_EQ(stores<std::int32_t>(c.type, c.text, -12345), c.expected);
                break;
            case IniValueType::LongLong:
                // The explicit type matters: -12345 alone would deduce int, a narrower field than
                // LongLong stores into.
                EXPECT_EQ(stores<std::int64_t>(c.type, c.text, -12345), c.expected);
                break;
            case IniValueType::Float:
                EXPECT_EQ(stores<float>(c.type, c.text, -12345.0F), c.expected);
                break;
            case IniValueType::Double:
                EXPECT_EQ(stores<double>(c.type, c.text, -12345.0), c.expected);
                break;
            case IniValueType::String:
                EXPECT_EQ(stores<std::string>(c.type, c.text, "before"), c.expected);
                break;
            // None and 7 have no field type to try here; UnknownTypeStoresNothing covers them with
            // a byte buffer.
            default:
                break;
        }
    }
}

template <class Field>
std::string encoded(IniValueType type, Field value, std::int32_t boolFormat = 0) {
    // Starts false, so an encoder that never sets ok fails the check below.
    bool ok = false;
    std::string text = encodeValue(type, &value, boolFormat, ok);
    EXPECT_TRUE(ok);
    return text;
}

TEST(IniEncodeValue, BoolByFormat) {
    struct Case {
        std::int32_t boolFormat;
        const char* whenTrue;
        const char* whenFalse;
    };
    // Only -1 and 1 are special; other formats give the lower-case words. Each spelling is among
    // the six that decodeValue accepts, so a written bool can be read back in every format.
    const Case cases[] = {
        {-1, "TRUE", "FALSE"}, {1, "1", "0"},         {0, "true", "false"},
        {2, "true", "false"},  {-2, "true", "false"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encoded(IniValueType::Bool, true, c.boolFormat), c.whenTrue) << c.boolFormat;
        EXPECT_EQ(encoded(IniValueType::Bool, false, c.boolFormat), c.whenFalse) << c.boolFormat;
    }
}

TEST(IniEncodeValue, Integers) {
    EXPECT_EQ(encoded<std::int32_t>(IniValueType::Int, 0), "0");
    EXPECT_EQ(encoded<std::int32_t>(IniValueType::Int, -5), "-5");
    EXPECT_EQ(encoded(IniValueType::Int, std::numeric_limits<std::int32_t>::max()), "2147483647");
    EXPECT_EQ(encoded(IniValueType::Int, std::numeric_limits<std::int32_t>::min()), "-2147483648");
    EXPECT_EQ(encoded<std::int64_t>(IniValueType::LongLong, 99999999999LL), "99999999999");
    EXPECT_EQ(encoded(IniValueType::LongLong, std::numeric_limits<std::int64_t>::min()),
              "-9223372036854775808");
}

TEST(IniEncodeValue, FloatingPointHasSixDecimals) {
    // Output is fixed-point, rounded to six decimals and never in exponent form. The float 0.1f is
    // really about 0.1000000015, which rounds to 0.100000.
    EXPECT_EQ(encoded(IniValueType::Float, 0.5f), "0.500000");
    EXPECT_EQ(encoded(IniValueType::Float, 3.0f), "3.000000");
    EXPECT_EQ(encoded(IniValueType::Float, -1.25f), "-1.250000");
    EXPECT_EQ(encoded(IniValueType::Float, 0.1f), "0.100000");
    EXPECT_EQ(encoded(IniValueType::Float, 1e7f), "10000000.000000");
    EXPECT_EQ(encoded(IniValueType::Double, 0.5), "0.500000");
    EXPECT_EQ(encoded(IniValueType::Double, 1.0 / 3.0), "0.333333");
    // Rounding loses small values altogether: 2.5e-7 is written as zero and would be read back as
    // zero.
    EXPECT_EQ(encoded(IniValueType::Double, 2.5e-7), "0.000000");
    EXPECT_EQ(encoded(IniValueType::Double, 123456.789), "123456.789000");
    EXPECT_EQ(encoded(IniValueType::Double, 1e20), "100000000000000000000.000000");
}

TEST(IniEncodeValue, StringIsWrittenVerbatim) {
    EXPECT_EQ(encoded<std::string>(IniValueType::String, ""), "");
    // Blanks and the equals sign are neither trimmed, quoted nor escaped, which matches how
    // decodeValue takes strings.
    EXPECT_EQ(encoded<std::string>(IniValueType::String, " a=b "), " a=b ");
}

TEST(IniEncodeValue, UnknownTypeWritesPlaceholder) {
    for (IniValueType type : {IniValueType::None, static_cast<IniValueType>(7)}) {
        const std::int32_t field = 1;
        // Starts true, the opposite of encoded(), so the check below proves that encodeValue
        // clears it.
        bool ok = true;
        // The text is compared letter for letter, spelling included. It is not empty on failure,
        // so ok is what tells it from a real value.
        EXPECT_EQ(encodeValue(type, &field, 0, ok), "undefined_fromat_value_when_write");
        EXPECT_FALSE(ok);
    }
}

}  // namespace
