// Byte-level reading steps: line splitting and filtering, section parsing and
// byte-order marks, without any bound record.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/ini_text.h"

namespace tavrel::utility {

// Lets GoogleTest print parsed sections when a comparison fails.
static bool operator==(const ParsedSection& a, const ParsedSection& b) {
    // Lives in the type's own namespace so that argument-dependent lookup finds it when
    // std::vector compares its elements. The order of the items and repeated keys count.
    return a.name == b.name && a.items == b.items;
}

// GoogleTest finds this through the namespace of ParsedSection, so it has to stay next to the type
// and not move into the unnamed namespace below.
static void PrintTo(const ParsedSection& section, std::ostream* out) {
    *out << "[" << section.name << "]{";
    // The quotes make blanks visible, which matters here because they are significant: key "k "
    // with value " v " prints as 'k '=' v '.
    for (const auto& [key, value] : section.items) {
        *out << " '" << key << "'='" << value << "'";
    }
    *out << " }";
}

}  // namespace tavrel::utility

namespace {

// The bytes of a literal, zero bytes inside it included.
template <std::size_t N>
std::string bytesOf(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

using tavrel::utility::BomTable;
using tavrel::utility::ParsedSection;
using tavrel::utility::ini::builtInBomTable;
using tavrel::utility::ini::parseContent;
using tavrel::utility::ini::parseLines;
using tavrel::utility::ini::removeBom;
using tavrel::utility::ini::splitLines;
using tavrel::utility::ini::valuesOf;
using Lines = std::vector<std::string>;

// commentPrefix is a field of its own because the filter depends on it as well as on fixed marks.
struct SplitCase {
    const char* name;
    std::string content;
    std::string commentPrefix;
    Lines expected;
};

TEST(IniSplitLines, CutsAndFiltersLines) {
    // Lines shorter than three bytes are dropped, so "a=" goes and "a=1" stays. Lines starting
    // with ';' or '#' go whatever the prefix is: with "//" as prefix, ";k=3" and "#k=4" still
    // vanish while "/ k=2" is kept. Content with a NUL needs an explicit length, or the string
    // would end there.
    const SplitCase cases[] = {
        {"CR LF", "[a]\r\nk=1\r\n", "; ", {"[a]", "k=1"}},
        {"lone CR", "[a]\rk=1\r", "; ", {"[a]", "k=1"}},
        {"LF, no final line end", "[a]\nk=1", "; ", {"[a]", "k=1"}},
        {"mixed ends and blank lines", "\n\r\n[a]\r\n\r\n\rk=1\n\n\r", "; ", {"[a]", "k=1"}},
        {"1- and 2-byte lines dropped, 3-byte kept",
         "a\nab\n[]\na=\nabc\na=1",
         "; ",
         {"abc", "a=1"}},
        {"CR inside a line ends it", "key=va\rlue", "; ", {"key=va", "lue"}},
        {"comment lines", ";k=1\n#k=2\n; k=3\nk=4 ; not a comment", "; ", {"k=4 ; not a comment"}},
        {"own comment prefix", "// k=1\n/ k=2\n;k=3\n#k=4", "//", {"/ k=2"}},
        {"prefix longer than the line", "abc\nabcde", "abcd", {"abc"}},
        {"blanks and tabs kept", " k=1\n\tk=2\nk = 3 ", "; ", {" k=1", "\tk=2", "k = 3 "}},
        {"bytes kept as they are",
         std::string("k=\xEF\xBB\0x", 6),
         "; ",
         {std::string("k=\xEF\xBB\0x", 6)}},
        // Every line begins with the empty text.
        {"empty prefix drops everything", "[a]\nk=1", "", {}},
        {"empty content", "", "; ", {}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(splitLines(c.content, c.commentPrefix), c.expected) << c.name;
    }
}

// Takes ready-made lines, so the length and comment filters of splitLines() play no part and short
// ones such as "k=" and "=v" reach the parser.
struct ParseCase {
    const char* name;
    Lines lines;
    std::vector<ParsedSection> expected;
};

TEST(IniParseLines, GroupsPairsUnderHeaders) {
    // A pair is cut at its first '=', so "k=a=b" gives "k" and "a=b". A header needs '[' as its
    // first byte and ']' as its last, and loses just those two: "[a]]" is named "a]". A section
    // comes into being with its first pair, which fixes its place in the result.
    const ParseCase cases[] = {
        {"no header", {"k=1", "m=2"}, {}},
        {"pairs before the first header skipped", {"k=1", "[a]", "m=2"}, {{"a", {{"m", "2"}}}}},
        {"key and value verbatim",
         {"[a]", "k = v ", " k=v", "k=a=b", "k=", "=v"},
         {{"a", {{"k ", " v "}, {" k", "v"}, {"k", "a=b"}, {"k", ""}, {"", "v"}}}}},
        {"line without = skipped", {"[a]", "novalue", "k=1"}, {{"a", {{"k", "1"}}}}},
        {"header with a trailing blank is no header",
         {"[a]", "k=1", "[b] ", "m=2"},
         {{"a", {{"k", "1"}, {"m", "2"}}}}},
        {"trailing-blank header first", {"[b] ", "m=2"}, {}},
        {"header with a leading blank is no header", {" [b]", "m=2"}, {}},
        {"header names",
         {"[x=y]", "k=1", "[a]]", "k=2", "[[b]", "k=3"},
         {{"x=y", {{"k", "1"}}}, {"a]", {{"k", "2"}}}, {"[b", {{"k", "3"}}}}},
        {"repeated keys and headers merge in file order",
         {"[a]", "k=1", "[b]", "m=1", "[a]", "k=2", "k=3"},
         {{"a", {{"k", "1"}, {"k", "2"}, {"k", "3"}}}, {"b", {{"m", "1"}}}}},
        {"header without pairs leaves nothing",
         {"[a]", "[b]", "k=1", "[c]", "[a]", "[d]", "no pair"},
         {{"b", {{"k", "1"}}}}},
        {"section created at its first pair, not its first header",
         {"[a]", "[b]", "m=1", "[a]", "k=1"},
         {{"b", {{"m", "1"}}}, {"a", {{"k", "1"}}}}},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(parseLines(c.lines), c.expected) << c.name;
    }
}

const std::string kUtf8Bom = "\xEF\xBB\xBF";

// bomBefore differs from the expected mark in the rows where it matters whether the old mark was
// cleared or left alone.
struct BomCase {
    const char* name;
    BomTable table;
    std::int32_t codec;
    std::string content;
    std::string bomBefore;
    std::string expectedContent;
    std::string expectedBom;
};

TEST(IniRemoveBom, TakesTheFirstQualifyingMark) {
    const BomTable builtIn = {{0, kUtf8Bom}, {1, kUtf8Bom}};
    // Entries for another codec, or longer than the content, are skipped; the first one left
    // decides, whether it matches or not. For "abc", "abcdef" is skipped and "ab" is taken,
    // leaving "c". With "ax" before "a", "ax" fits but differs, so the search ends there and the
    // mark is cleared.
    const BomCase cases[] = {
        {"mark removed", builtIn, 0, kUtf8Bom + "[a]", "", "[a]", kUtf8Bom},
        {"content is only the mark", builtIn, 0, kUtf8Bom, "", "", kUtf8Bom},
        {"no mark clears the previous one", builtIn, 0, "[a]", "old", "[a]", ""},
        {"partial mark kept in the content", builtIn, 0, "\xEF\xBB[a]", "old", "\xEF\xBB[a]", ""},
        {"mark later in the content", builtIn, 0, "a" + kUtf8Bom, "", "a" + kUtf8Bom, ""},
        {"content shorter than the mark keeps the previous one", builtIn, 0, "\xEF\xBB", "old",
         "\xEF\xBB", "old"},
        {"codec 1 has its own entry", builtIn, 1, kUtf8Bom + "x", "", "x", kUtf8Bom},
        {"codec without an entry", builtIn, 2, kUtf8Bom + "x", "old", kUtf8Bom + "x", "old"},
        {"entries of other codecs skipped", {{1, "ab"}, {0, "a"}}, 0, "abc", "", "bc", "a"},
        {"longer entries skipped", {{0, "abcdef"}, {0, "ab"}}, 0, "abc", "", "c", "ab"},
        {"a mismatch ends the search", {{0, "ax"}, {0, "a"}}, 0, "abc", "old", "abc", ""},
        {"empty mark", {{0, ""}, {0, "a"}}, 0, "abc", "old", "abc", ""},
    };
    for (const BomCase& c : cases) {
        // removeBom() edits both strings in place, so it works on copies and the table stays
        // intact for the messages.
        std::string content = c.content;
        std::string bom = c.bomBefore;
        removeBom(content, bom, c.table, c.codec);
        EXPECT_EQ(content, c.expectedContent) << c.name;
        EXPECT_EQ(bom, c.expectedBom) << c.name;
    }
}

// The whole of a read's text steps, with the library's options: the mark
// comes off, lines split at CR and LF, comments and short lines dropped.
TEST(IniParseContent, IsTheReadersStepsInTurn) {
    // Starts with a stale mark, to show that parseContent() replaces it.
    std::string bom = "old";
    const std::vector<ParsedSection> sections =
        parseContent(kUtf8Bom + "[a]\r\n; k=comment\r\nk=1\rx\nk=2\n[b]\nv= w \n", bom);
    EXPECT_EQ(bom, kUtf8Bom);
    // The lone CR in "k=1\rx" ends the value at "1", and the leftover "x" is too short to keep.
    // The blanks around "w" belong to the value.
    const std::vector<ParsedSection> expected{{"a", {{"k", "1"}, {"k", "2"}}},
                                              {"b", {{"v", " w "}}}};
    EXPECT_EQ(sections, expected);
    // The library's marks: the UTF-8 one for either codec.
    EXPECT_EQ(builtInBomTable(), (BomTable{{0, kUtf8Bom}, {1, kUtf8Bom}}));
    // Without a mark the content is read from its first byte.
    EXPECT_EQ(parseContent("\xEF\xBB[a]\nk=1\n", bom), std::vector<ParsedSection>{});
    // The content is long enough to hold a mark and has none, so the one from the first call is
    // cleared.
    EXPECT_EQ(bom, "");
}

// Matching is exact and case-sensitive, and an empty value still counts as one. An unknown key or
// section gives an empty list, not an error.
TEST(IniValuesOf, GivesOneKeysValuesInFileOrder) {
    const std::vector<ParsedSection> sections{{"a", {{"k", "1"}, {"j", "x"}, {"k", ""}}},
                                              {"b", {{"k", "3"}}}};
    EXPECT_EQ(valuesOf(sections, "a", "k"), (Lines{"1", ""}));
    EXPECT_EQ(valuesOf(sections, "b", "k"), (Lines{"3"}));
    EXPECT_EQ(valuesOf(sections, "a", "K"), Lines{});
    EXPECT_EQ(valuesOf(sections, "c", "k"), Lines{});
}

}  // namespace

namespace {

using tavrel::utility::BoundKey;
using tavrel::utility::IniValueType;
using tavrel::utility::NumberedLine;
using tavrel::utility::ini::decodeUtf16;
using tavrel::utility::ini::linesNotUnderstood;

TEST(IniText, Utf16FilesAreDecodedFromEitherByteOrder) {
    struct Case {
        const char* name;
        std::string bytes;
        bool decoded;
        std::string text;
    };
    // The explicit lengths are needed because the texts contain NUL bytes: a two-byte mark plus
    // five two-byte characters makes 12. A row with decoded set to false must also leave the
    // content as it was, and a UTF-8 mark is not removed here.
    const Case cases[] = {
        {"little endian", std::string("\xFF\xFE[\0a\0]\0\r\0\n\0", 12), true, "[a]\r\n"},
        {"big endian", std::string("\xFE\xFF\0[\0a\0]", 8), true, "[a]"},
        // A last odd byte is half a character.
        {"odd length", std::string("\xFF\xFEk\0=\0v\0x", 9), true, "k=v"},
        // A surrogate without its pair has no character.
        {"lone surrogate", std::string("\xFF\xFE\x00\xD8k\0", 6), true, "?k"},
        {"UTF-8 mark", "\xEF\xBB\xBF[a]", false, "\xEF\xBB\xBF[a]"},
        {"no mark", "[a]", false, "[a]"},
        {"one byte", "\xFF", false, "\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // decodeUtf16() replaces the content in place, so the row's bytes are copied first.
        std::string content = c.bytes;
        EXPECT_EQ(decodeUtf16(content), c.decoded);
        EXPECT_EQ(content, c.text);
    }
}

TEST(IniText, ParseContentReadsUtf16) {
    std::string bom = "stale";
    // A two-byte mark plus seven characters of two bytes each. Left undecoded, the first line
    // would end in a NUL instead of ']', so no section would be opened and no pair found.
    const std::string little("\xFF\xFE[\0s\0]\0\n\0k\0=\0v\0", 16);
    EXPECT_EQ(parseContent(little, bom), (std::vector<ParsedSection>{{"s", {{"k", "v"}}}}));
}

TEST(IniText, LinesThatAWriteBackDoesNotKeepAreNamed) {
    const std::vector<BoundKey> keys{{"scanner", "port_name", IniValueType::String, "port"},
                                     {"laser_printer", "tray_size", IniValueType::Int, "trays"}};
    struct Case {
        const char* name;
        std::string content;
        std::vector<int> lines;  // the numbers of the lines named
    };
    const Case cases[] = {
        {"as written",
         "[scanner]\n; port\nport_name=COM3\n\n[laser_printer]\n; trays\ntray_size=2\n",
         {}},
        {"CR LF, blank lines of blanks", "[scanner]\r\n  \r\nport_name=\r\n", {}},
        {"own comment", "; mine\n[scanner]\n# also mine\nport_name=COM3\n", {1, 3}},
        {"unbound key and section", "[scanner]\nbaud=9600\n[printer]\nport_name=COM3\n", {2, 3, 4}},
        {"blanks and case", "[scanner]\nport_name = COM3\nPort_Name=COM3\n[Scanner]\n", {2, 3, 4}},
        {"value that does not decode", "[laser_printer]\ntray_size=two\ntray_size=2\n", {2}},
        {"key of the other section", "[laser_printer]\nport_name=COM3\n", {2}},
        {"before any header", "port_name=COM3\n[scanner]\n", {1}},
        {"comment of another key, as written", "[scanner]\n; trays\n", {}},
        {"short line", "[scanner]\nk=\n", {2}},
        {"UTF-8 mark", "\xEF\xBB\xBF[scanner]\nx\n", {2}},
        {"UTF-16", std::string("\xFF\xFE[\0s\0]\0", 8), {1}},
        // A character no code page holds (a lone surrogate): the write-back
        // would store "?".
        {"UTF-16 value without its character",
         bytesOf("\xFF\xFE[\0s\0c\0a\0n\0n\0e\0r\0]\0\n\0p\0o\0r\0t\0_\0n\0a\0m\0e\0=\0"
                 "\x00\xD8\n\0"),
         {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> numbers;
        for (const NumberedLine& line : linesNotUnderstood(c.content, keys, "; ")) {
            numbers.push_back(line.number);
        }
        EXPECT_EQ(numbers, c.lines);
    }
    const std::vector<NumberedLine> named =
        linesNotUnderstood("[scanner]\r\nbaud=1\r\n", keys, "; ");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].text, "baud=1");
    const std::vector<NumberedLine> marked = linesNotUnderstood(
        bytesOf("\xFF\xFE[\0s\0c\0a\0n\0n\0e\0r\0]\0\n\0k\0=\0\x00\xD8\0\0"), keys, "; ");
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0].text, "k=\\uD800\\x00");
}

TEST(IniText, ValuesAreShownWithTheirNulsAndLostCharactersMarked) {
    using tavrel::platform::UnconvertedChar;
    struct Case {
        const char* name;
        std::string text;
        std::vector<UnconvertedChar> marks;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "\\\\.\\COM7", {}, "\\\\.\\COM7"},
        {"NUL inside and at the end", std::string("CO\0M7\0", 6), {}, "CO\\x00M7\\x00"},
        {"lost characters", "a??b?", {{1, 0x2460}, {2, 0x1F600}}, "a\\u2460\\U0001F600b?"},
        {"a mark past the end", "a", {{5, 0x2460}}, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tavrel::utility::ini::shownText(c.text, c.marks), c.shown);
    }
}

TEST(IniText, MarksOfAUtf16FileAreFoundPerValue) {
    // "[s]", "k=x" + a lone surrogate, "k=?", "j=" + a lone surrogate.
    std::string content =
        bytesOf("\xFF\xFE[\0s\0]\0\n\0k\0=\0x\0\x00\xD8\n\0k\0=\0?\0\n\0j\0=\0\x01\xDC");
    std::string bom;
    const std::vector<tavrel::platform::UnconvertedChar> unconverted =
        tavrel::utility::ini::decodeText(content, bom, tavrel::utility::ini::builtInBomTable(), 0);
    EXPECT_EQ(content, "[s]\nk=x?\nk=?\nj=?");
    ASSERT_EQ(unconverted.size(), 2u);
    EXPECT_EQ(unconverted[0].at, 7u);
    EXPECT_EQ(unconverted[0].code, 0xD800u);
    const auto pairs = tavrel::utility::ini::marksOfValues(content, unconverted, "; ");
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].key, "k");
    ASSERT_EQ(pairs[0].marks.size(), 1u);
    EXPECT_EQ(pairs[0].marks[0].at, 1u);
    EXPECT_TRUE(pairs[1].marks.empty()) << "a ? of the file is no lost character";
    EXPECT_EQ(pairs[2].key, "j");
    ASSERT_EQ(pairs[2].marks.size(), 1u);
    EXPECT_EQ(pairs[2].marks[0].code, 0xDC01u);
}

}  // namespace
