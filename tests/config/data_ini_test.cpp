// DataIni<T> against real files: binding, read(), write(), the hooks and every
// failure text.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config/data_ini.h"
#include "config_test_support.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

using config_test::withPlatformEol;
using qtest::fileExists;
using qtest::readFile;
using qtest::writeFile;
using tavrel::MessagesResult;
using tavrel::utility::BomTable;
using tavrel::utility::DataIni;
using tavrel::utility::DataIniOption;
using tavrel::utility::IniValueType;

// SampleIni binds every field here, and kDefaultFile spells out the default values. A read that
// stores nothing therefore leaves an object equal to Sample{}, which is how many read cases state
// "ignored".
struct Sample {
    std::string name = "anon";
    bool flag = false;
    std::int32_t count = 3;
    std::int64_t big = 5;
    // A half has an exact binary form, so the text 0.500000 and the == comparison both hold
    // without a tolerance.
    float ratio = 0.5f;
    double scale = 2.0;
    std::string letter = "-";

    // Returns a tuple of references, so it must not outlive the object. A field left out here
    // would escape every comparison in these tests without a sign.
    auto tied() const { return std::tie(name, flag, count, big, ratio, scale, letter); }
    // Compares floating-point fields exactly. Keep expected values to ones that binary can hold,
    // such as 0.25, 1.5 or 15.
    bool operator==(const Sample& other) const { return tied() == other.tied(); }
};

// GoogleTest picks this up to print both sides of a failed comparison; flag comes out as 0 or 1.
std::ostream& operator<<(std::ostream& out, const Sample& s) {
    return out << "{name='" << s.name << "' flag=" << s.flag << " count=" << s.count
               << " big=" << s.big << " ratio=" << s.ratio << " scale=" << s.scale << " letter='"
               << s.letter << "'}";
}

// Binds the sample across three sections. "scale" comes after a field of
// another section, so it shows that a field joins its section's existing
// entries; the second "name" shows that rebinding a key keeps the first.
class SampleIni : public DataIni<Sample> {
  protected:
    // Stores the addresses of fields of this object's own data in the entries. A copy of a bound
    // object would still point at the original's fields until init() binds it again.
    void bindData() override {
        bind("main", "name", IniValueType::String, &data.name, "the name");
        // An empty comment text clears hasComment, so no comment line stands above flag in the
        // written file.
        bind("main", "flag", IniValueType::Bool, &data.flag, "");
        bind("numbers", "count", IniValueType::Int, &data.count, "how many");
        bind("numbers", "big", IniValueType::LongLong, &data.big, "big one");
        bind("numbers", "ratio", IniValueType::Float, &data.ratio, "ratio");
        bind("main", "scale", IniValueType::Double, &data.scale, "scale");
        // Type, target and comment all differ from the first binding of this key, so the checks on
        // entries[0] would notice if the later call replaced it.
        bind("main", "name", IniValueType::Int, &data.count, "rebound");
        // One-letter names give the shortest lines the reader keeps: "[x]" and "a=q" are three
        // bytes long, while "a=" is two and gets dropped.
        bind("x", "a", IniValueType::String, &data.letter, "one letter");
    }
};

// The sample's file as write() lays it out with the default options.
const std::string kDefaultFile =
    "[main]\n"
    "; the name\n"
    "name=anon\n"
    "flag=false\n"
    "; scale\n"
    "scale=2.000000\n"
    "\n"
    "[numbers]\n"
    "; how many\n"
    "count=3\n"
    "; big one\n"
    "big=5\n"
    "; ratio\n"
    "ratio=0.500000\n"
    "\n"
    "[x]\n"
    "; one letter\n"
    "a=-\n";

// Changes the path and leaves the other options at their defaults: codec 0, comments on, "; " as
// prefix and no byte-order mark.
DataIniOption optionFor(const std::string& url) {
    DataIniOption option;
    option.url = url;
    return option;
}

// Gives a test its own path for sample.ini without creating the file.
// MissingFileFailsAndKeepsEverything depends on nothing being there at the start.
class DataIniFileTest : public ::testing::Test {
  protected:
    std::string folder = qtest::scratchFolder();
    // Must stay below folder, because members are initialised in declaration order. The name is
    // joined with no separator added here.
    std::string path = folder + "sample.ini";

    // Writes content to the file and reads it into a fresh SampleIni.
    Sample readFrom(const std::string& content) {
        // Overwrites what an earlier call left, so one test can run many contents through the same
        // path.
        writeFile(path, content);
        SampleIni ini;
        ini.init(optionFor(path));
        MessagesResult result = ini.read();
        // EXPECT rather than ASSERT, since a fatal assertion returns void and cannot stand in a
        // function that returns a Sample. The error text is evaluated only when the check fails.
        EXPECT_TRUE(result.hasValue()) << result.getError();
        return ini.data;
    }
};

TEST(DataIniBind, KeepsBindingOrderAndTheFirstBinding) {
    SampleIni ini;
    // Binding happens inside init(); no read or write is needed before sections can be inspected.
    ini.init(DataIniOption{});
    // Fatal, because the indexing below would run past the end if a section were missing.
    ASSERT_EQ(ini.sections.size(), 3u);
    // Refers into ini.sections, which a further init() rebuilds, so the reference is good only
    // until then.
    const auto& main = ini.sections[0];
    EXPECT_EQ(main.name, "main");
    // Four bind calls name "main" but three entries result: the second "name" adds none, and
    // "scale" lands behind "flag" although the "numbers" fields were bound in between.
    ASSERT_EQ(main.entries.size(), 3u);
    EXPECT_EQ(main.entries[0].key, "name");
    EXPECT_EQ(main.entries[0].type, IniValueType::String);
    // The entry holds the address of the live field, not a copy of its value, which is why reads
    // and writes act on ini.data directly.
    EXPECT_EQ(main.entries[0].target, &ini.data.name);
    EXPECT_EQ(main.entries[0].comment, "the name");
    EXPECT_TRUE(main.entries[0].hasComment);
    EXPECT_EQ(main.entries[1].key, "flag");
    EXPECT_FALSE(main.entries[1].hasComment);
    EXPECT_EQ(main.entries[2].key, "scale");
    EXPECT_EQ(main.entries[2].target, &ini.data.scale);
    EXPECT_EQ(ini.sections[1].name, "numbers");
    ASSERT_EQ(ini.sections[1].entries.size(), 3u);
    EXPECT_EQ(ini.sections[1].entries[0].key, "count");
    EXPECT_EQ(ini.sections[1].entries[1].key, "big");
    EXPECT_EQ(ini.sections[1].entries[2].key, "ratio");
    EXPECT_EQ(ini.sections[2].name, "x");
}

// Pins the values that code relies on when it leaves a member unset; optionFor() and the layout of
// kDefaultFile both build on these.
TEST(DataIniBind, DefaultsOfTheRecords) {
    const tavrel::utility::IniEntry entry;
    EXPECT_EQ(entry.key, "invalid_key");
    EXPECT_EQ(entry.type, IniValueType::None);
    EXPECT_EQ(entry.target, nullptr);
    EXPECT_TRUE(entry.hasComment);
    const DataIniOption option;
    EXPECT_EQ(option.url, "./app.ini");
    EXPECT_EQ(option.codec, 0);
    EXPECT_EQ(option.boolFormat, 0);
    EXPECT_TRUE(option.writeComment);
    EXPECT_EQ(option.commentPrefix, "; ");
    EXPECT_FALSE(option.writeBom);
}

// Records the order of bindData and afterBind, and what each saw.
class HookOrderIni : public DataIni<Sample> {
  public:
    std::vector<std::string> calls;

  protected:
    void bindData() override {
        // Records the section count before binding anything, which shows whether init() has
        // emptied the list by then.
        calls.push_back("bindData " + std::to_string(sections.size()));
        bind("main", "name", IniValueType::String, &data.name, "");
    }
    void afterBind() override { calls.push_back("afterBind " + std::to_string(sections.size())); }
};

// Runs init() twice on one object. The bindings are rebuilt and the option is replaced, while data
// and bom, which are changed in between, survive.
TEST(DataIniInit, RebindsFromScratchAndKeepsDataAndBom) {
    HookOrderIni ini;
    ini.init(optionFor("first.ini"));
    ini.data.name = "changed";
    ini.bom = "mark";
    ini.init(optionFor("second.ini"));
    // The second "bindData 0" is the proof that old sections are cleared first. The final size of
    // 1 could not show it, because binding the same key again adds no entry.
    EXPECT_EQ(ini.calls,
              (std::vector<std::string>{"bindData 0", "afterBind 1", "bindData 0", "afterBind 1"}));
    EXPECT_EQ(ini.option.url, "second.ini");
    EXPECT_EQ(ini.sections.size(), 1u);
    EXPECT_EQ(ini.data.name, "changed");
    EXPECT_EQ(ini.bom, "mark");
}

TEST_F(DataIniFileTest, WritesEveryEntryInBindingOrder) {
    SampleIni ini;
    ini.init(optionFor(path));
    MessagesResult result = ini.write();
    ASSERT_TRUE(result.hasValue()) << result.getError();
    // The value of a successful write is a list of messages, and it is empty here because
    // SampleIni adds none in its hooks.
    EXPECT_TRUE(result.getValue().empty());
    // SampleIni has no line end of its own, so the file is written in text mode and the expected
    // "\n" has to become the platform's line end.
    EXPECT_EQ(readFile(path), withPlatformEol(kDefaultFile));
}

TEST_F(DataIniFileTest, WriteOptions) {
    struct Case {
        const char* name;
        // A plain function pointer, which a lambda converts to only while it captures nothing.
        void (*configure)(DataIniOption&);
        std::string expected;
    };
    const Case cases[] = {
        {"no comments", [](DataIniOption& o) { o.writeComment = false; },
         "[main]\nname=anon\nflag=false\nscale=2.000000\n\n[numbers]\ncount=3\nbig=5\n"
         "ratio=0.500000\n\n[x]\na=-\n"},
        {"own prefix, upper-case bools",
         [](DataIniOption& o) {
             // The prefix is put before the comment exactly as given. "#" yields "#the name",
             // whereas the default "; " brings its own blank.
             o.commentPrefix = "#";
             // The three formats used in these tests: -1 writes TRUE or FALSE, 0 writes true or
             // false, and 1 writes true as 1.
             o.boolFormat = -1;
         },
         "[main]\n#the name\nname=anon\nflag=FALSE\n#scale\nscale=2.000000\n\n[numbers]\n"
         "#how many\ncount=3\n#big one\nbig=5\n#ratio\nratio=0.500000\n\n[x]\n#one letter\n"
         "a=-\n"},
    };
    for (const Case& c : cases) {
        SampleIni ini;
        DataIniOption option = optionFor(path);
        c.configure(option);
        ini.init(option);
        // Names the row, because the loop variable would otherwise not appear in a failure
        // message.
        ASSERT_TRUE(ini.write().hasValue()) << c.name;
        EXPECT_EQ(readFile(path), withPlatformEol(c.expected)) << c.name;
    }
}

TEST_F(DataIniFileTest, WritesCurrentValues) {
    SampleIni ini;
    DataIniOption option = optionFor(path);
    option.writeComment = false;
    option.boolFormat = 1;
    ini.init(option);
    // Assigns into the existing data object, so the addresses bound by init() still point at the
    // right fields. The values cover an empty string, negative numbers and one too large for 32
    // bits.
    ini.data = Sample{"", true, -42, -99999999999LL, 0.25f, 1.0 / 3.0, "z"};
    ASSERT_TRUE(ini.write().hasValue());
    // Floating-point values get six decimals, so 1.0 / 3.0 is written as 0.333333 and a later read
    // would not give back the same double. An empty string still gets its "name=" line.
    EXPECT_EQ(readFile(path), withPlatformEol("[main]\nname=\nflag=1\nscale=0.333333\n\n"
                                              "[numbers]\ncount=-42\nbig=-99999999999\n"
                                              "ratio=0.250000\n\n[x]\na=z\n"));
}

TEST_F(DataIniFileTest, WriteReplacesTheWholeFile) {
    // Far longer than the new content of about 150 bytes, so any part of the old file left behind
    // would show up as trailing x's.
    writeFile(path, std::string(5000, 'x'));
    SampleIni ini;
    ini.init(optionFor(path));
    ASSERT_TRUE(ini.write().hasValue());
    EXPECT_EQ(readFile(path), withPlatformEol(kDefaultFile));
}

// Expects a whole Sample instead of one field, so a value stored in the wrong place fails the case
// too.
struct ReadCase {
    const char* name;
    std::string content;
    Sample expected;
};

// Builds an expected result from the defaults plus the named changes, so a row lists just the
// fields that the read should touch.
Sample with(void (*change)(Sample&)) {
    Sample sample;
    change(sample);
    return sample;
}

TEST_F(DataIniFileTest, ReadsValuesIntoBoundFields) {
    // '|' stands for a line end, which lets one text be tried with CR LF, lone CR and LF. No value
    // may contain that character.
    const std::string allValues =
        "[main]|name=Bo|flag=true|scale=1.5|[numbers]|count=9|big=99999999999|ratio=0.25|"
        "[x]|a=q|";
    const Sample all{"Bo", true, 9, 99999999999LL, 0.25f, 1.5, "q"};
    // Captures allValues by reference and runs while the table below is being built, when that
    // string is still alive.
    auto ends = [&allValues](const std::string& eol) {
        std::string text;
        for (char c : allValues) {
            text += c == '|' ? eol : std::string(1, c);
        }
        return text;
    };
    // A row that expects Sample{} says that the read succeeds but stores nothing. Length decides
    // between two similar rows: "a=" has two bytes and is dropped, so letter stays "-", while
    // "name=" has five and sets name to the empty string.
    const ReadCase cases[] = {
        {"empty file", "", Sample{}},
        {"only comments", "; a\n# b\n;c=1\n", Sample{}},
        {"CR LF", ends("\r\n"), all},
        {"lone CR", ends("\r"), all},
        {"LF", ends("\n"), all},
        {"no final line end", "[x]\na=q", with([](Sample& s) { s.letter = "q"; })},
        {"byte-order mark", "\xEF\xBB\xBF" + ends("\r\n"), all},
        {"3-byte line read", "[x]\na=1\n", with([](Sample& s) { s.letter = "1"; })},
        {"2-byte line ignored", "[x]\na=\n", Sample{}},
        {"empty string value", "[main]\nname=\n", with([](Sample& s) { s.name = ""; })},
        {"blanks around = bind nothing", "[numbers]\ncount = 9\n count=8\ncount =7\n", Sample{}},
        {"blank before the value is kept", "[main]\nname= Bo\n",
         with([](Sample& s) { s.name = " Bo"; })},
        {"value holds further =", "[main]\nname=k=a=b\n",
         with([](Sample& s) { s.name = "k=a=b"; })},
        {"header with trailing blank continues the previous section",
         "[numbers]\ncount=1\n[main] \ncount=9\nbig=7\n", with([](Sample& s) {
             // "[main] " does not end in ']', so it opens no section, and without '=' it is no
             // pair either. The lines after it still belong to [numbers]: count goes from 1 to 9,
             // and big becomes 7.
             s.count = 9;
             s.big = 7;
         })},
        {"header with trailing blank first", "[main] \nname=Bo\n", Sample{}},
        {"pairs before any header", "name=Bo\ncount=9\n", Sample{}},
        {"key of another section", "[main]\ncount=9\n[numbers]\nname=Bo\n", Sample{}},
        {"unbound section and key", "[other]\ncount=9\n[numbers]\nextra=1\n", Sample{}},
        {"later decodable value wins", "[numbers]\ncount=1\ncount=2\ncount=bad\ncount=\n",
         with([](Sample& s) { s.count = 2; })},
        {"repeated section", "[numbers]\ncount=1\n[main]\nname=Bo\n[numbers]\ncount=4\n",
         with([](Sample& s) {
             // The second [numbers] block adds to the first, so count is set to 1 and then to 4.
             s.count = 4;
             s.name = "Bo";
         })},
        {"bool with inline comment", "[main]\nflag=true ; note\n", Sample{}},
        {"numeric prefixes", "[numbers]\ncount=12abc\nbig=  -3\nratio=1.5e1kg\n",
         with([](Sample& s) {
             // Numbers are decoded from the front and the rest is ignored: "12abc" gives 12,
             // leading blanks before -3 are skipped, and "1.5e1kg" gives 15. A text with no
             // leading number, such as "x", leaves the field alone.
             s.count = 12;
             s.big = -3;
             s.ratio = 15.0f;
         })},
        {"overflow and junk", "[numbers]\ncount=99999999999\nbig=x\nratio=\n", Sample{}},
        {"key case matters", "[Main]\nname=Bo\n[numbers]\nCount=9\n", Sample{}},
        {"own comments and prefix-like lines", "[main]\n; name=Bo\n;name=Co\n#name=Do\nname=Eo\n",
         with([](Sample& s) { s.name = "Eo"; })},
        // Binary reading: Ctrl-Z would end a text-mode read on Windows.
        {"control bytes kept", std::string("[main]\nname=a\x1A\0b\n", 17),
         with([](Sample& s) { s.name = std::string("a\x1A\0b", 4); })},
    };
    for (const ReadCase& c : cases) {
        // readFrom() starts from a fresh object, so a row cannot inherit values from the one
        // before, and a failing row does not stop the others.
        EXPECT_EQ(readFrom(c.content), c.expected) << c.name;
    }
}

TEST_F(DataIniFileTest, ByteOrderMarkIsKeptForWriteBom) {
    // The hex escape ends at '['. A letter from a to f in that place would be taken as part of the
    // escape.
    writeFile(path, "\xEF\xBB\xBF[x]\na=q\n");
    SampleIni ini;
    DataIniOption option = optionFor(path);
    option.writeComment = false;
    ini.init(option);
    ASSERT_TRUE(ini.read().hasValue());
    EXPECT_EQ(ini.bom, "\xEF\xBB\xBF");
    const std::string body = withPlatformEol(
        "[main]\nname=anon\nflag=false\nscale=2.000000\n\n[numbers]\ncount=3\nbig=5\n"
        "ratio=0.500000\n\n[x]\na=q\n");

    ASSERT_TRUE(ini.write().hasValue());
    // Reading a mark is not enough to get it back: writeBom is off here, so the file starts with
    // "[main]" although bom holds the three bytes.
    EXPECT_EQ(readFile(path), body);

    // write() looks at the option when it is called, so this takes effect without another init().
    ini.option.writeBom = true;
    ASSERT_TRUE(ini.write().hasValue());
    EXPECT_EQ(readFile(path), "\xEF\xBB\xBF" + body);

    // A file without a mark clears it, so there is nothing to put back.
    writeFile(path, "[x]\na=q\n");
    ASSERT_TRUE(ini.read().hasValue());
    EXPECT_EQ(ini.bom, "");
    ASSERT_TRUE(ini.write().hasValue());
    EXPECT_EQ(readFile(path), body);
}

// Separates "no mark" from "cannot tell": content shorter than the mark leaves bom as it was,
// while longer content without a mark clears it.
TEST_F(DataIniFileTest, FileTooShortForAMarkKeepsThePreviousOne) {
    SampleIni ini;
    ini.init(optionFor(path));
    writeFile(path, "\xEF\xBB\xBF");
    // The file is just the mark. Once it is taken off, nothing is left to parse, and the read
    // still succeeds.
    ASSERT_TRUE(ini.read().hasValue());
    // Two bytes cannot hold the three-byte mark, so the comparison is skipped and bom is not
    // touched.
    writeFile(path, "ab");
    ASSERT_TRUE(ini.read().hasValue());
    EXPECT_EQ(ini.bom, "\xEF\xBB\xBF");
}

// Shows what a read followed by a write loses: user comments, unbound keys, unbound sections and
// the file's own order. The output is built from the bindings and the current data alone.
TEST_F(DataIniFileTest, ReadThenWriteNormalisesTheFile) {
    writeFile(path,
              "; user comment\r\n[x]\r\na = z\r\nunbound=1\r\n[numbers]\r\nratio=0.75\r\n"
              "count=oops\r\n\r\n[extra]\r\nk=v\r\n[main]\r\nflag=1\r\n");
    SampleIni ini;
    ini.init(optionFor(path));
    ASSERT_TRUE(ini.read().hasValue());
    ASSERT_TRUE(ini.write().hasValue());
    // "a = z" has the key "a " with a blank, which matches nothing, so letter stays "-". "oops"
    // does not decode and count stays 3. flag=1 is accepted as true but written back in the
    // current format as "true".
    EXPECT_EQ(readFile(path), withPlatformEol("[main]\n; the name\nname=anon\nflag=true\n"
                                              "; scale\nscale=2.000000\n\n[numbers]\n"
                                              "; how many\ncount=3\n; big one\nbig=5\n"
                                              "; ratio\nratio=0.750000\n\n[x]\n"
                                              "; one letter\na=-\n"));
}

// A write-back right after its read reads the file once: when the read found
// the content the write-back would make, the write-back trusts it and leaves
// the file alone, also when another program changed it in between (its edit
// stays). When the read found something to change, the write-back looks at
// the file again before replacing it, as ever.
TEST_F(DataIniFileTest, WriteBackTrustsTheReadBeforeIt) {
    const std::string edited = "[main]\nname=edited\n";
    const std::string normalised = withPlatformEol(kDefaultFile);
    struct Case {
        const char* what;
        std::string found;
        std::string after;
    };
    const Case cases[] = {
        {"the read found the content: the edit stays", normalised, edited},
        {"the read found something to change: replaced", withPlatformEol("[main]\nflag=0\n"),
         normalised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.found);
        SampleIni ini;
        ini.init(optionFor(path));
        ASSERT_TRUE(ini.read().hasValue());
        writeFile(path, edited);  // another program, between the read and the write-back
        ASSERT_TRUE(ini.write().hasValue());
        EXPECT_EQ(readFile(path), c.after);
    }
}

// The read trusted is that of the file written: a write-back to another
// path writes there whatever the read found.
TEST_F(DataIniFileTest, WriteBackToAnotherFileWritesIt) {
    const std::string normalised = withPlatformEol(kDefaultFile);
    const std::string other = path + ".other";
    const struct {
        const char* what;
        const char* before;  // the other file's content; null: none
    } cases[] = {{"no file there", nullptr}, {"an older file there", "[main]\nname=older\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(other.c_str());
        if (c.before != nullptr) {
            writeFile(other, c.before);
        }
        writeFile(path, normalised);
        SampleIni ini;
        ini.init(optionFor(path));
        ASSERT_TRUE(ini.read().hasValue());
        ini.option.url = other;
        ASSERT_TRUE(ini.write().hasValue());
        EXPECT_EQ(readFile(other), normalised);
    }
    std::remove(other.c_str());
}

TEST_F(DataIniFileTest, MissingFileFailsAndKeepsEverything) {
    SampleIni ini;
    ini.init(optionFor(path));
    ini.data.count = 11;
    ini.bom = "mark";
    MessagesResult result = ini.read();
    // The file is opened before anything is changed, so a failed read leaves both data and bom as
    // they were.
    ASSERT_TRUE(result.hasError());
    EXPECT_EQ(result.getError(), "can't open file by read: " + path);
    EXPECT_EQ(ini.data.count, 11);
    EXPECT_EQ(ini.bom, "mark");
    // The write-back then creates the file.
    ini.data.count = 3;
    ASSERT_TRUE(ini.write().hasValue());
    EXPECT_EQ(readFile(path), withPlatformEol(kDefaultFile));
}

// Binds nothing at all.
class EmptyIni : public DataIni<Sample> {
  protected:
    // Leaves sections empty even after init(), which read() and write() report in the same way as
    // a missing init().
    void bindData() override {}
};

// Checks the exact texts for read and write side by side, along with the promise that a failure
// leaves data unchanged.
TEST_F(DataIniFileTest, FailureTexts) {
    struct Case {
        const char* name;
        std::string url;
        bool bindFirst;  // false: read and write run before init
        std::string readError;
        std::string writeError;
    };
    // This folder is not created, so opening a file below it fails for reading and for writing
    // alike.
    const std::string missingFolder = folder + "none" + tavrel::platform::pathSeparator();
    // Before init() the option still has its default url, hence "./app.ini" in the first row. An
    // empty url has its own text when reading, but writing goes on to the open step, so that
    // message ends right after the colon.
    const Case cases[] = {
        {"before init", "", false, "./app.ini without bind any data to read",
         "./app.ini without bind any data to write"},
        {"empty url", "", true, "data ini file url is empty", "can't open file by write: "},
        {"missing folder", missingFolder + "a.ini", true,
         "can't open file by read: " + missingFolder + "a.ini",
         "can't open file by write: " + missingFolder + "a.ini"},
    };
    for (const Case& c : cases) {
        SampleIni ini;
        if (c.bindFirst) {
            ini.init(optionFor(c.url));
        }
        MessagesResult read = ini.read();
        ASSERT_TRUE(read.hasError()) << c.name;
        EXPECT_EQ(read.getError(), c.readError) << c.name;
        MessagesResult write = ini.write();
        ASSERT_TRUE(write.hasError()) << c.name;
        EXPECT_EQ(write.getError(), c.writeError) << c.name;
        // Both calls have failed by now, and neither may have touched a field.
        EXPECT_EQ(ini.data, Sample{}) << c.name;
    }

    EmptyIni empty;
    empty.init(optionFor(path));
    EXPECT_EQ(empty.read().getError(), path + " without bind any data to read");
    EXPECT_EQ(empty.write().getError(), path + " without bind any data to write");
    // The check for bindings comes before the file is opened, so the refused write does not create
    // an empty file.
    EXPECT_FALSE(fileExists(path));
}

TEST_F(DataIniFileTest, CodecOtherThanZeroIsRefused) {
    writeFile(path, "[numbers]\ncount=9\n");
    SampleIni ini;
    DataIniOption option = optionFor(path);
    // The built-in decode() and encode() accept codec 0 and report failure for 1, and that failure
    // is what stops both calls here.
    option.codec = 1;
    ini.init(option);
    EXPECT_EQ(ini.read().getError(), path + " can't codec before read");
    // The file says 9, so the default 3 shows that the refusal came before any value was stored.
    EXPECT_EQ(ini.data.count, 3);
    EXPECT_EQ(ini.write().getError(), path + " can't codec before write");
    // The refusal also comes before the file is opened for writing; otherwise the old content
    // would be gone.
    EXPECT_EQ(readFile(path), "[numbers]\ncount=9\n");
}

TEST(DataIniReadAll, ReturnsTheBytesUnchanged) {
    const std::string path = qtest::scratchFolder() + "raw.bin";
    std::string bytes;
    // Covers all 256 byte values, including NUL and the ones a text-mode read might change. The
    // counter is an int because an 8-bit one would wrap before reaching 256.
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    // Adds line-end combinations and a Ctrl-Z with text after it, which a text-mode read could
    // shorten or cut off.
    bytes += "\r\n\n\r\x1A tail";
    writeFile(path, bytes);
    SampleIni ini;
    // readAll() takes its path as an argument and works on an object that has had no init().
    auto content = ini.readAll(path);
    ASSERT_TRUE(content.hasValue()) << content.getError();
    EXPECT_EQ(content.getValue(), bytes);
    EXPECT_EQ(ini.readAll("").getError(), "data ini file url is empty");
}

// procfs files cannot seek to their end.
TEST(DataIniReadAll, FileWithoutSize) {
    const std::string path = "/proc/self/status";
    // Skips where procfs cannot exist or is not mounted, since no other file used here has this
    // property.
    if (tavrel::platform::pathSeparator() != '/' || !fileExists(path)) {
        GTEST_SKIP() << "needs Linux procfs";
    }
    SampleIni ini;
    EXPECT_EQ(ini.readAll(path).getError(), "can't get file size by read: " + path);
}

// sysfs attributes announce a size of a whole page but hold a few bytes.
TEST(DataIniReadAll, FileShorterThanItsSize) {
    const std::string path = "/sys/devices/system/cpu/online";
    std::error_code error;
    // The error_code overload reports a missing file through error instead of throwing, and the
    // test then skips.
    const auto announced = std::filesystem::file_size(path, error);
    std::ifstream plain(path, std::ios::in | std::ios::binary);
    // Reads until the end of the data and so counts the bytes really held, without relying on the
    // announced size.
    const std::string held{std::istreambuf_iterator<char>(plain), std::istreambuf_iterator<char>()};
    if (error || held.size() == announced) {
        GTEST_SKIP() << "needs a file whose size is not its length, such as " << path;
    }
    SampleIni ini;
    // The text is built from the measured numbers because they differ between machines. With 4096
    // bytes announced and 4 held, it ends in "total has 4096, curr only4".
    EXPECT_EQ(ini.readAll(path).getError(),
              "can't read all file(" + path + ") content, total has " + std::to_string(announced) +
                  ", curr only" + std::to_string(held.size()));
}

// The callback gets the text that write() would put after '=', in binding order within grouped
// sections. No file is involved.
TEST(DataIniForEachValue, VisitsInBindingOrderWithWrittenText) {
    SampleIni ini;
    DataIniOption option;
    option.boolFormat = -1;
    ini.init(option);
    // Set after init(), so the visit must fetch the value through the bound address. With format
    // -1 it arrives as "TRUE".
    ini.data.flag = true;
    std::vector<std::string> seen;
    ini.forEachValue(
        [&seen](const std::string& section, const std::string& key, const std::string& value) {
            seen.push_back(section + "|" + key + "|" + value);
        });
    EXPECT_EQ(seen, (std::vector<std::string>{"main|name|anon", "main|flag|TRUE",
                                              "main|scale|2.000000", "numbers|count|3",
                                              "numbers|big|5", "numbers|ratio|0.500000", "x|a|-"}));
}

TEST(DataIniHooks, BuiltInCodecHooksReportSuccess) {
    SampleIni ini;
    // Stays empty throughout: the text to decode is passed separately, and the stream is a work
    // object that the caller lends.
    std::istringstream stream;
    std::int32_t field = 0;
    bool ok = false;
    ini.fromString(IniValueType::Int, &field, stream, "8", &ok);
    EXPECT_EQ(field, 8);
    EXPECT_TRUE(ok);
    // A type of None reports failure and leaves field at 8, as the toString() call below confirms.
    ini.fromString(IniValueType::None, &field, stream, "9", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ini.toString(IniValueType::Int, &field, &ok), "8");
    EXPECT_TRUE(ok);
    // A failed conversion still returns a text, so a caller has to look at ok and not at the
    // string.
    EXPECT_EQ(ini.toString(IniValueType::None, &field, &ok), "undefined_fromat_value_when_write");
    EXPECT_FALSE(ok);

    EXPECT_EQ(ini.decode("abc", &ok), "abc");
    EXPECT_TRUE(ok);
    EXPECT_EQ(ini.encode("abc", &ok), "abc");
    EXPECT_TRUE(ok);
    // With a codec it does not support, the hook returns an empty string and false instead of
    // passing the text through.
    ini.option.codec = 1;
    EXPECT_EQ(ini.decode("abc", &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(ini.encode("abc", &ok), "");
    EXPECT_FALSE(ok);

    // The table has an entry for codec 1 even though the built-in decode() refuses that codec.
    EXPECT_EQ(ini.bomTable(), (BomTable{{0, "\xEF\xBB\xBF"}, {1, "\xEF\xBB\xBF"}}));
    // An empty line end selects a text-mode write with the platform's line end; a non-empty one is
    // written in binary, as CustomIni shows.
    EXPECT_EQ(ini.lineEnd(), "");
}

// A derived class that supplies its own hooks: a binary line end, a codec 1
// that upper-cases on encode, a mark of its own, and hooks that record what
// the engine hands them.
class CustomIni : public SampleIni {
  public:
    std::string eol = "\r\n";
    MessagesResult afterReadResult = MessagesResult::ofValue({"read note"});
    MessagesResult beforeWriteResult = MessagesResult::ofValue({"write note"});
    bool emptyLines = false;
    std::vector<std::string> calls;
    // Kept for comparing addresses. The stream belongs to the caller and may be gone once read()
    // returns, so these must not be dereferenced.
    std::vector<const std::istringstream*> streams;

    MessagesResult afterRead() override {
        calls.push_back("afterRead");
        return afterReadResult;
    }
    MessagesResult beforeWrite() override {
        calls.push_back("beforeWrite");
        return beforeWriteResult;
    }
    void fromString(IniValueType type, void* target, std::istringstream& stream,
                    const std::string& text, bool* ok) override {
        // The suffix appears when the caller passes a flag. read() passes none, which is why
        // ReadUsesTheHooks expects the bare texts.
        calls.push_back("fromString " + text + (ok == nullptr ? "" : " with flag"));
        streams.push_back(&stream);
        SampleIni::fromString(type, target, stream, text, ok);
    }
    std::string lineEnd() const override { return eol; }
    std::string decode(const std::string& text, bool* ok) const override {
        // A caller may pass no flag, so the pointer is checked before it is written.
        if (ok != nullptr) {
            *ok = true;
        }
        // The changed text would turn up in the fields if read() used it, which lets a test show
        // that it does not.
        return "decoded " + text;
    }
    std::string encode(const std::string& text, bool* ok) const override {
        if (ok != nullptr) {
            *ok = true;
        }
        std::string upper = text;
        for (char& c : upper) {
            // Touches the letters a to z and leaves other bytes alone, so digits, brackets and
            // line ends pass unchanged.
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return upper;
    }
    // Has no entry for codec 0, so a mark is looked for only when a test sets codec to 1.
    BomTable bomTable() const override { return {{1, "##"}}; }
    std::vector<std::string> makeLines() const override {
        if (emptyLines) {
            return {};
        }
        return SampleIni::makeLines();
    }
};

TEST_F(DataIniFileTest, ReadUsesTheHooks) {
    // If "##" stayed in place, the first line would not start with '[' and no [numbers] section
    // would be opened.
    writeFile(path, "##[numbers]\ncount=1\ncount=x\n[main]\nname=abc\n");
    CustomIni ini;
    DataIniOption option = optionFor(path);
    option.codec = 1;
    ini.init(option);
    MessagesResult result = ini.read();
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(result.getValue(), (std::vector<std::string>{"read note"}));
    EXPECT_EQ(ini.bom, "##");
    // Values are decoded in file order, [numbers] before [main], although "main" was bound first.
    // "x" is handed over as well, and its failure ends nothing. afterRead comes last.
    EXPECT_EQ(ini.calls, (std::vector<std::string>{"fromString 1", "fromString x", "fromString abc",
                                                   "afterRead"}));
    ASSERT_EQ(ini.streams.size(), 3u);
    // One stream serves the whole read, so a fromString() override must not expect to find it
    // untouched.
    EXPECT_EQ(ini.streams[0], ini.streams[1]);
    EXPECT_EQ(ini.streams[1], ini.streams[2]);
    // decode() only vouches for the codec; the content reaches the parser as
    // it is.
    EXPECT_EQ(ini.data.name, "abc");
    EXPECT_EQ(ini.data.count, 1);
}

TEST_F(DataIniFileTest, AfterReadErrorBecomesTheResult) {
    writeFile(path, "[numbers]\ncount=9\n");
    CustomIni ini;
    ini.afterReadResult = MessagesResult::ofError("listing failed");
    ini.init(optionFor(path));
    EXPECT_EQ(ini.read().getError(), "listing failed");
    // The values are stored before afterRead() runs, and its error does not take them back: count
    // is 9 although read() failed.
    EXPECT_EQ(ini.data.count, 9);
}

TEST_F(DataIniFileTest, BinaryLineEndsAndEncodedLines) {
    // "|" shows that the line end can be any text, not just a usual CR or LF combination.
    const std::string eols[] = {"\r\n", "\n", "|"};
    for (const std::string& eol : eols) {
        CustomIni ini;
        ini.eol = eol;
        DataIniOption option = optionFor(path);
        option.writeComment = false;
        ini.init(option);
        MessagesResult result = ini.write();
        ASSERT_TRUE(result.hasValue());
        EXPECT_EQ(result.getValue(), (std::vector<std::string>{"write note"}));
        std::string expected =
            "[main]\nname=anon\nflag=false\nscale=2.000000\n\n[numbers]\ncount=3\nbig=5\n"
            "ratio=0.500000\n\n[x]\na=-\n";
        std::string replaced;
        for (char c : expected) {
            replaced += c == '\n' ? eol : std::string(1, c);
        }
        // Written in binary mode: the line end lands in the file as it is.
        EXPECT_EQ(readFile(path), replaced) << "'" << eol << "'";

        ini.option.codec = 1;
        // Set by hand, since no read has filled it; write() puts out whatever bom holds when
        // writeBom is on.
        ini.bom = "##";
        ini.option.writeBom = true;
        ASSERT_TRUE(ini.write().hasValue());
        // Applies the same upper-casing as encode(). The line ends used here contain no letters,
        // so their position in the chain does not matter.
        std::string upper;
        for (char c : replaced) {
            upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        // The mark is written as it is; only the lines pass through encode().
        EXPECT_EQ(readFile(path), "##" + upper) << "'" << eol << "'";
    }
}

// Follows the order inside write(): make the lines, ask beforeWrite(), then open the file.
// Stopping at either of the first two leaves the old content in place.
TEST_F(DataIniFileTest, WriteStopsBeforeTheFile) {
    writeFile(path, "old");
    {
        CustomIni ini;
        ini.emptyLines = true;
        ini.init(optionFor(path));
        EXPECT_EQ(ini.write().getError(), "make to write file(" + path + ") content is empty");
        // No lines means no call to beforeWrite(), so that hook can count on there being content
        // to write.
        EXPECT_TRUE(ini.calls.empty());
    }
    {
        CustomIni ini;
        ini.beforeWriteResult = MessagesResult::ofError("not now");
        ini.init(optionFor(path));
        // The hook's error is passed on word for word, without the path or any prefix.
        EXPECT_EQ(ini.write().getError(), "not now");
        EXPECT_EQ(ini.calls, std::vector<std::string>{"beforeWrite"});
    }
    EXPECT_EQ(readFile(path), "old");
}

}  // namespace
