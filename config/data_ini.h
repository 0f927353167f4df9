#pragma once

#include <cstdint>
#include <functional>
#include <ios>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/ini_text.h"
#include "config/ini_types.h"
#include "config/ini_value.h"
#include "core/non_copyable.h"
#include "core/result.h"
#include "platform/platform.h"

namespace tavrel::utility {

// An INI file bound to the fields of a plain record T.
//
// A derived class binds each field once, in bindData(), to a section, a key
// and a comment. read() loads the file into the bound fields; write() replaces
// the file with a complete text made from the current values, with every
// comment. A field keeps its record default when the file lacks its key or
// holds a value that does not decode, so read() then write() both loads the
// user's settings and repairs or creates the file. Keys and values are taken
// byte for byte: nothing is trimmed and no character set is converted.
//
// Every detail a derived class might want to change is a virtual hook. The
// bound entries hold addresses inside data, so the object is never copied or
// moved once bound.
template <class T>
class DataIni : private NonCopyable {
  public:
    using Visitor = std::function<void(const std::string& section, const std::string& key,
                                       const std::string& value)>;

    DataIni() = default;
    virtual ~DataIni() = default;

    // Takes the options, drops every binding and binds afresh. data and bom
    // are left as they are. Must come before read() and write().
    void init(const DataIniOption& newOption);

    // Fails, changing nothing, when the file cannot be read whole. A value
    // that does not decode is no failure.
    MessagesResult read();
    // Fails before touching the file, or when the new content cannot be put
    // in its place; then the file is as it was. Writes nothing when the file
    // holds the new content already; when the last read() found it so, the
    // file is not read again (a write-back right after its read, as at a
    // start, reads the file once, and an edit that another program made in
    // between stays). When the last read() found lines that
    // the new content drops or changes (linesNotUnderstood()), the file as
    // read is kept first beside it as its name + ".orig", unless that copy
    // holds it already; an earlier copy becomes ".orig.1" and so on, the
    // oldest of ini::KeptCopies going.
    MessagesResult write();

    // The lines of the file the last successful read() found that a
    // write-back does not keep as they stand (ini::linesNotUnderstood).
    const std::vector<NumberedLine>& linesNotUnderstood() const { return notUnderstood_; }
    // Where write() keeps the file as the technician left it: age 0 the
    // newest copy, up to ini::KeptCopies - 1.
    std::string keptCopyPath(int age = 0) const { return ini::keptCopyPath(option.url, age); }

    // Whether write() may follow a read() that gave readResult: always after
    // a successful read, and when the file is missing (the write creates it);
    // never when the file exists but could not be read (locked by another
    // program, an I/O error), since the write would replace the user's
    // settings with defaults because of a passing fault.
    bool mayWriteBack(const MessagesResult& readResult) const {
        return readResult.hasValue() || !platform::pathExists(option.url);
    }

    // Every bound entry with its value text, sections and entries in binding
    // order.
    void forEachValue(const Visitor& visitor) const;
    // A value text of forEachValue as a log line shows it (ini::shownText):
    // with a NUL as an escape, and, where the last read() took a text field's
    // value from a UTF-16 file, each character the code page could not hold
    // marked where its "?" stands.
    std::string shownValue(const std::string& section, const std::string& key,
                           const std::string& value) const;

    // The file reader of read().
    FileContentResult readAll(const std::string& url) const { return ini::readWholeFile(url); }

    // Hooks, in the order of the virtual table.
    virtual void afterBind() {}

  protected:
    // Calls bind() once per field.
    virtual void bindData() = 0;

  public:
    // Its result becomes the result of a read() that got this far.
    virtual MessagesResult afterRead() { return MessagesResult::ofValue({}); }
    // Runs after the lines are made and before the file is opened; an error
    // stops write() and becomes its result, as does a success.
    virtual MessagesResult beforeWrite() { return MessagesResult::ofValue({}); }
    // ok, when given, tells whether type is one the codec knows.
    virtual void fromString(IniValueType type, void* target, std::istringstream& stream,
                            const std::string& text, bool* ok);
    virtual std::string toString(IniValueType type, const void* source, bool* ok) const;
    // Empty: "\n" written in text mode, which is CR LF on Windows. Anything
    // else is written as it is, in binary mode.
    virtual std::string lineEnd() const { return {}; }
    virtual std::string decode(const std::string& text, bool* ok) const;
    virtual std::string encode(const std::string& text, bool* ok) const;
    virtual BomTable bomTable() const;
    // The lines of the file, each with its line end.
    virtual std::vector<std::string> makeLines() const;

  protected:
    // Binds the field at target, whose type must be the one type names. The
    // first binding of a section and key stays; later ones change nothing.
    void bind(const std::string& section, const std::string& key, IniValueType type, void* target,
              const std::string& comment);

  public:
    DataIniOption option;
    // The byte-order mark the last read() took off the file.
    std::string bom;
    T data{};
    std::vector<IniSection> sections;

  private:
    void applyValues(const std::vector<ParsedSection>& parsed);
    void keepMarks(const std::vector<ini::ValueMarks>& pairs);
    std::vector<BoundKey> boundKeys() const;
    // Keeps the file as the last read() found it at keptCopyPath(), unless
    // that copy holds it already, the copies before it each one age older;
    // an error when it cannot.
    MessagesResult keepOriginal() const;

    // The bytes of the last successful read(), and what of them a write-back
    // does not keep.
    std::string readContent_;
    bool readContentKnown_ = false;
    std::string readPath_;  // the file readContent_ came from
    std::vector<NumberedLine> notUnderstood_;
    // The text fields whose value holds characters the code page could not.
    std::vector<ini::ValueMarks> valueMarks_;
};

template <class T>
void DataIni<T>::init(const DataIniOption& newOption) {
    option = newOption;
    sections.clear();
    bindData();
    afterBind();
}

template <class T>
void DataIni<T>::bind(const std::string& section, const std::string& key, IniValueType type,
                      void* target, const std::string& comment) {
    IniSection* bound = nullptr;
    for (IniSection& candidate : sections) {
        if (candidate.name == section) {
            bound = &candidate;
            break;
        }
    }
    if (bound == nullptr) {
        sections.push_back(IniSection{section, {}});
        bound = &sections.back();
    }
    for (const IniEntry& entry : bound->entries) {
        if (entry.key == key) {
            return;
        }
    }
    bound->entries.push_back(IniEntry{key, type, target, comment, !comment.empty()});
}

template <class T>
MessagesResult DataIni<T>::read() {
    if (sections.empty()) {
        // Spelled as kiosks' log readers match it: kept so on purpose.
        return MessagesResult::ofError(platform::systemText(option.url) +
                                       " without bind any data to read");
    }
    // Only a probe: the built-in read() hands the content to the parser as it
    // is, so a codec other than 0 needs a derived read path.
    bool codecOk = false;
    static_cast<void>(decode("0", &codecOk));
    if (!codecOk) {
        return MessagesResult::ofError(platform::systemText(option.url) +
                                       " can't codec before read");
    }
    FileContentResult file = readAll(option.url);
    readContentKnown_ = file.hasValue();
    readPath_ = option.url;
    if (!file.hasValue()) {
        readContent_.clear();
        notUnderstood_.clear();
        valueMarks_.clear();
        return MessagesResult::ofError(file.getError());
    }
    readContent_ = file.getValue();
    notUnderstood_ = ini::linesNotUnderstood(readContent_, boundKeys(), option.commentPrefix);
    std::string text = file.getValue();
    const std::vector<platform::UnconvertedChar> unconverted =
        ini::decodeText(text, bom, bomTable(), option.codec);
    applyValues(ini::parseLines(ini::splitLines(text, option.commentPrefix)));
    keepMarks(ini::marksOfValues(text, unconverted, option.commentPrefix));
    return afterRead();
}

template <class T>
void DataIni<T>::keepMarks(const std::vector<ini::ValueMarks>& pairs) {
    valueMarks_.clear();
    for (const IniSection& section : sections) {
        for (const IniEntry& entry : section.entries) {
            // A text field holds the last value of its key as it stands; any
            // other field is spelled afresh from what it decoded to.
            if (entry.type != IniValueType::String) {
                continue;
            }
            const ini::ValueMarks* last = nullptr;
            for (const ini::ValueMarks& pair : pairs) {
                if (pair.section == section.name && pair.key == entry.key) {
                    last = &pair;
                }
            }
            if (last != nullptr && !last->marks.empty()) {
                valueMarks_.push_back(*last);
            }
        }
    }
}

template <class T>
std::string DataIni<T>::shownValue(const std::string& section, const std::string& key,
                                   const std::string& value) const {
    for (const ini::ValueMarks& marked : valueMarks_) {
        if (marked.section == section && marked.key == key) {
            return ini::shownText(value, marked.marks);
        }
    }
    return ini::shownText(value);
}

template <class T>
void DataIni<T>::applyValues(const std::vector<ParsedSection>& parsed) {
    std::istringstream stream;
    for (const ParsedSection& found : parsed) {
        for (const IniSection& section : sections) {
            if (section.name != found.name) {
                continue;
            }
            // In file order, so the last decodable occurrence of a key wins.
            for (const auto& [key, value] : found.items) {
                for (const IniEntry& entry : section.entries) {
                    if (entry.key == key) {
                        fromString(entry.type, entry.target, stream, value, nullptr);
                        break;
                    }
                }
            }
            break;
        }
    }
}

template <class T>
std::vector<BoundKey> DataIni<T>::boundKeys() const {
    std::vector<BoundKey> keys;
    for (const IniSection& section : sections) {
        for (const IniEntry& entry : section.entries) {
            const bool commented = option.writeComment && entry.hasComment;
            keys.push_back(BoundKey{section.name, entry.key, entry.type,
                                    commented ? entry.comment : std::string()});
        }
    }
    return keys;
}

template <class T>
MessagesResult DataIni<T>::keepOriginal() const {
    const std::string kept = keptCopyPath();
    if (platform::pathExists(kept)) {
        const FileContentResult copy = ini::readWholeFile(kept);
        if (copy.hasValue() && copy.getValue() == readContent_) {
            return MessagesResult::ofValue({});
        }
        // A later edit: the earlier ones move up an age, the oldest goes.
        const std::string oldest = keptCopyPath(ini::KeptCopies - 1);
        if (platform::pathExists(oldest) && !platform::removeFile(oldest)) {
            return MessagesResult::ofError("can't open file by write: " +
                                           platform::systemText(oldest));
        }
        for (int age = ini::KeptCopies - 2; age >= 0; --age) {
            const std::string from = keptCopyPath(age);
            if (platform::pathExists(from) && !platform::renameFile(from, keptCopyPath(age + 1))) {
                return MessagesResult::ofError("can't open file by write: " +
                                               platform::systemText(keptCopyPath(age + 1)));
            }
        }
    }
    std::string failure;
    if (platform::replaceFile(kept, readContent_, failure) != platform::Replaced::Yes) {
        return MessagesResult::ofError("can't open file by write: " + platform::systemText(kept));
    }
    return MessagesResult::ofValue({});
}

template <class T>
MessagesResult DataIni<T>::write() {
    if (sections.empty()) {
        // Spelled as kiosks' log readers match it: kept so on purpose.
        return MessagesResult::ofError(platform::systemText(option.url) +
                                       " without bind any data to write");
    }
    if (option.codec != 0) {
        bool codecOk = false;
        static_cast<void>(encode("0", &codecOk));
        if (!codecOk) {
            return MessagesResult::ofError(platform::systemText(option.url) +
                                           " can't codec before write");
        }
    }
    const std::vector<std::string> lines = makeLines();
    if (lines.empty()) {
        return MessagesResult::ofError("make to write file(" + platform::systemText(option.url) +
                                       ") content is empty");
    }
    MessagesResult result = beforeWrite();
    if (result.hasError()) {
        return result;
    }
    std::string content;
    if (option.writeBom && !bom.empty()) {
        content = bom;
    }
    // An empty lineEnd() stores "\n" as the platform's text line end.
    const bool textMode = lineEnd().empty();
    for (const std::string& line : lines) {
        const std::string text = option.codec != 0 ? encode(line, nullptr) : line;
        if (textMode) {
            platform::appendText(content, text.data(), text.size());
        } else {
            content += text;
        }
    }
    // Unchanged bytes are not written again: a start then costs no write and
    // no flush to the disk, which a slow disk makes long while the loader
    // holds every thread of the host that loads a library.
    // Only for the file that was read: a write-back to another path
    // (option.url changed since) always looks at what is there.
    if (readContentKnown_ && readPath_ == option.url && readContent_ == content) {
        return result;
    }
    const FileContentResult current = ini::readWholeFile(option.url);
    if (current.hasValue() && current.getValue() == content) {
        return result;
    }
    if (platform::isReadOnlyFile(platform::linkTarget(option.url))) {
        return MessagesResult::ofError("can't open file by write: " +
                                       platform::systemText(option.url));
    }
    // What the technician wrote and the new content drops is kept, as they
    // left it, before the file changes.
    if (!notUnderstood_.empty() && current.hasValue() && current.getValue() == readContent_) {
        MessagesResult kept = keepOriginal();
        if (kept.hasError()) {
            return kept;
        }
    }
    // Never in place: a power cut, a full disk or a second writer leaves
    // either the old file or the new one.
    std::string failure;
    switch (platform::replaceFile(option.url, content, failure)) {
        case platform::Replaced::Yes:
            return result;
        case platform::Replaced::NotOpened:
            return MessagesResult::ofError("can't open file by write: " +
                                           platform::systemText(option.url));
        case platform::Replaced::Failed:
            break;
    }
    return MessagesResult::ofError("can't write all file(" + platform::systemText(option.url) +
                                   ") content, " + failure);
}

template <class T>
void DataIni<T>::forEachValue(const Visitor& visitor) const {
    for (const IniSection& section : sections) {
        for (const IniEntry& entry : section.entries) {
            visitor(section.name, entry.key, toString(entry.type, entry.target, nullptr));
        }
    }
}

template <class T>
void DataIni<T>::fromString(IniValueType type, void* target, std::istringstream& stream,
                            const std::string& text, bool* ok) {
    const bool known = ini::decodeValue(type, target, stream, text);
    if (ok != nullptr) {
        *ok = known;
    }
}

template <class T>
std::string DataIni<T>::toString(IniValueType type, const void* source, bool* ok) const {
    bool known = false;
    std::string text = ini::encodeValue(type, source, option.boolFormat, known);
    if (ok != nullptr) {
        *ok = known;
    }
    return text;
}

template <class T>
std::string DataIni<T>::decode(const std::string& text, bool* ok) const {
    const bool passThrough = option.codec == 0;
    if (ok != nullptr) {
        *ok = passThrough;
    }
    return passThrough ? text : std::string();
}

template <class T>
std::string DataIni<T>::encode(const std::string& text, bool* ok) const {
    const bool passThrough = option.codec == 0;
    if (ok != nullptr) {
        *ok = passThrough;
    }
    return passThrough ? text : std::string();
}

template <class T>
BomTable DataIni<T>::bomTable() const {
    return ini::builtInBomTable();
}

template <class T>
std::vector<std::string> DataIni<T>::makeLines() const {
    std::string eol = lineEnd();
    if (eol.empty()) {
        eol = "\n";
    }
    std::vector<std::string> lines;
    for (const IniSection& section : sections) {
        lines.push_back("[" + section.name + "]" + eol);
        for (const IniEntry& entry : section.entries) {
            if (option.writeComment && entry.hasComment) {
                lines.push_back(option.commentPrefix + entry.comment + eol);
            }
            // A failed conversion writes its placeholder text.
            lines.push_back(entry.key + "=" + toString(entry.type, entry.target, nullptr) + eol);
        }
        lines.push_back(eol);
    }
    // No blank line after the last section: the file ends with the last
    // entry's line end.
    if (!lines.empty() && lines.back() == eol) {
        lines.pop_back();
    }
    return lines;
}

}  // namespace tavrel::utility
