#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/ini_types.h"
#include "platform/platform.h"

// The byte-level steps of reading an INI file, free of any bound record.
// They work on raw bytes: no character set is assumed and nothing is trimmed.
namespace tavrel::utility::ini {

// The largest INI file read: far beyond any the library writes or a
// technician edits (a few hundred bytes).
constexpr std::int64_t MaxFileBytes = 1024 * 1024;

// The whole file, as bytes. Fails when the path is empty, the file cannot be
// opened or is not a regular file (a folder, a FIFO, a device), is larger than
// MaxFileBytes (then nothing of it is read), its size cannot be found, or
// fewer bytes arrive than the size announced (a read error, a file that
// shrank, or one like those under /sys whose size is nominal). Never throws.
// Paths in the error texts are in the system code page.
FileContentResult readWholeFile(const std::string& url);

// How many copies of a file as the technician left it the write-back keeps
// beside it: keptCopyPath(url, 0) is the newest, the highest age the oldest.
constexpr int KeptCopies = 3;
// url + ".orig" for age 0, url + ".orig.1" for age 1, and so on.
std::string keptCopyPath(const std::string& url, int age);

// Takes off the byte-order mark of the first table entry that belongs to
// codec and is not longer than content. bom receives the mark when content
// starts with it and is emptied when it does not; when no entry qualifies,
// bom keeps what the previous read left in it.
void removeBom(std::string& content, std::string& bom, const BomTable& table, std::int32_t codec);

// Cuts content into lines at CR and LF bytes alike (so CR LF, CR and LF files
// read the same) and keeps the lines that can carry a header or a pair: at
// least 3 bytes, not starting with ";" or "#" or with commentPrefix. An empty
// commentPrefix is a prefix of every line, so it keeps nothing.
std::vector<std::string> splitLines(std::string content, const std::string& commentPrefix);

// Groups "key=value" lines under the "[name]" header before them. Pairs are
// cut at the first "=" and kept verbatim; lines before the first header and
// lines without "=" are skipped; a repeated header continues its section.
std::vector<ParsedSection> parseLines(const std::vector<std::string>& lines);

// The byte-order marks of the built-in reader: the UTF-8 mark, for either
// codec.
const BomTable& builtInBomTable();

// A file that an editor saved as UTF-16 (little or big endian, with its
// byte-order mark: Notepad's "Unicode"), turned into the system's multibyte
// text that the rest of the reader works on; a character the code page lacks
// becomes "?", listed in unconverted when it is given. False, content
// unchanged, for any other file.
bool decodeUtf16(std::string& content,
                 std::vector<platform::UnconvertedChar>* unconverted = nullptr);

// decodeUtf16, then removeBom: the text the line rules work on, with the
// characters the code page could not hold at their places in it.
std::vector<platform::UnconvertedChar> decodeText(std::string& content, std::string& bom,
                                                  const BomTable& table, std::int32_t codec);

// text as the log and kioskctl show a line or a value of a file: as it is,
// but a NUL byte as "\x00" (a C text would end there) and each character the
// code page could not hold (marks: places in text) as "\uXXXX" (or
// "\UXXXXXXXX") instead of its "?".
std::string shownText(const std::string& text,
                      const std::vector<platform::UnconvertedChar>& marks = {});

// Each "key=value" pair that parseLines finds in text (decodeText's result),
// in file order, with the characters of its value the code page could not
// hold (unconverted, from decodeText), at places in the value. None when
// unconverted is empty.
struct ValueMarks {
    std::string section;
    std::string key;
    std::vector<platform::UnconvertedChar> marks;
};
std::vector<ValueMarks> marksOfValues(const std::string& text,
                                      const std::vector<platform::UnconvertedChar>& unconverted,
                                      const std::string& commentPrefix);

// The lines of a file's bytes (decodeUtf16, then the UTF-8 mark taken off)
// that a read followed by a write-back does not keep as they stand: anything
// but blank lines, the headers of bound sections, the comments the writer
// puts above bound keys, and "key=value" lines of a bound key under its own
// section whose value decodes. A technician's own comments, other sections
// and keys, keys spelt with blanks or in another case, and lines of a UTF-16
// file with a character the code page cannot hold (the write-back would store
// its "?") are among them. Each line's text is as shownText gives it.
std::vector<NumberedLine> linesNotUnderstood(std::string content, const std::vector<BoundKey>& keys,
                                             const std::string& commentPrefix);

// The sections a read takes from a file's bytes: decodeUtf16, removeBom,
// splitLines and parseLines in turn, with the reader's options and marks. With the defaults
// it is what the library reads from its INI files.
std::vector<ParsedSection> parseContent(
    std::string content, std::string& bom, const BomTable& table = builtInBomTable(),
    std::int32_t codec = DataIniOption().codec,
    const std::string& commentPrefix = DataIniOption().commentPrefix);

// The values of key in section, in file order; none when either is absent.
std::vector<std::string> valuesOf(const std::vector<ParsedSection>& sections,
                                  const std::string& section, const std::string& key);

}  // namespace tavrel::utility::ini
