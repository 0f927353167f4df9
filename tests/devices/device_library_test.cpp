/*
 * Loads the simulated bill printer driver from disk, calls it, unloads it, and checks the messages
 * and errors that come back at each step. The fixture gives the simulator its scenario and journal
 * through environment variables, so a test steers the driver with one file and reads its calls
 * from another. The invoke tests load nothing: they bind in-process fake functions and set globals
 * before each call to choose what the driver reports. The last tests check the conversion of
 * driver text, from several threads and at its length bound.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "devices/bill_printer/bill_printer.h"
#include "devices/device_library.h"
#include "log/logger.h"
#include "platform/host_platform.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

using tavrel::platform::RawFunction;

const std::string BillPrinterFile = "library\\quorbel\\printer\\Tavrel_TV4410Q\\Quorbel.dll";

class DeviceLibraryTest : public testing::Test {
  protected:
    // File names are appended to the folder with no separator, so the folder's name has to end in
    // one. The scenario file is only named here; a test that needs one writes it.
    void SetUp() override {
        folder = qtest::scratchFolder();
        tavrel::platform::setEnvironment("QUORBEL_SIM_SCENARIO", folder + "scenario.json");
        tavrel::platform::setEnvironment("QUORBEL_SIM_JOURNAL_DIR", folder + "journal");
    }

    // Loads the simulated bill printer (or one of its variants) afresh.
    tavrel::MessagesResult load(BillPrinter& printer, const std::string& path) {
        // The path has to be set before load(). The result is handed back unchanged, so a failed
        // load reaches the test as it is, with no lookup in a module that isn't there.
        printer.path = path;
        tavrel::MessagesResult result = printer.load();
        if (printer.isLoaded()) {
            // Fetched straight from the module by its export name; a library without that export
            // is used without a reset.
            auto reset = reinterpret_cast<void (*)()>(
                tavrel::platform::findFunction(printer.module, "SimReset"));
            if (reset != nullptr) {
                reset();
            }
        }
        return result;
    }

    std::vector<std::string> journal() {
        return qtest::splitLines(
            qtest::readFile(folder + qtest::native("journal\\bill_printer.log")));
    }

    std::string folder;
};

TEST_F(DeviceLibraryTest, MissingFileNamesThePathAndTheErrorNumber) {
    BillPrinter printer;
    const std::string path = folder + "absent.dll";
    const tavrel::MessagesResult result = load(printer, path);
    ASSERT_TRUE(result.hasError());
    // The text up to the number is the same on each platform and is compared first; what follows
    // differs and is checked by platform below.
    const std::string prefix = "can't LoadLibraryEx " + path + ", last win err ";
    const std::string error = result.getError();
    ASSERT_EQ(error.substr(0, prefix.size()), prefix);
    if (qtest::onWindows()) {
        EXPECT_EQ(error, prefix + "126");  // ERROR_MOD_NOT_FOUND
    } else {
        // Taking the space along with the digit keeps a longer number such as 20 from passing as
        // 2.
        EXPECT_EQ(error.substr(prefix.size(), 2), "2 ");  // ENOENT, then dlerror's text
    }
    EXPECT_FALSE(printer.isLoaded());
    EXPECT_EQ(printer.isPrintOK.address, nullptr);
}

TEST_F(DeviceLibraryTest, LoadBindsEveryFunctionAndCallsReachTheDriver) {
    BillPrinter printer;
    const tavrel::MessagesResult result =
        load(printer, qtest::kioskTemplate() + qtest::native(BillPrinterFile));
    ASSERT_TRUE(result.hasValue()) << result.getError();
    // A value means the library is loaded; the list in it holds one message for each function that
    // could not be bound, so an empty list means all were found.
    EXPECT_TRUE(result.getValue().empty());
    ASSERT_TRUE(printer.isLoaded());

    // Written after load() and its reset have returned, so the 3 expected below shows that the
    // driver takes up a scenario given to it later than its load.
    qtest::writeFile(folder + "scenario.json", R"({"bill_printer": {"IsPrintOK": {"ret": 3}}})");
    const auto outcome = printer.call(printer.isPrintOK, "BILL01", 0);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.value, 3);
    // The exact list also shows that loading and resetting leave no journal line of their own.
    EXPECT_EQ(journal(), (std::vector<std::string>{"IsPrintOK printerName=BILL01 printerType=0"}));
    EXPECT_TRUE(printer.unload().hasValue());
}

// Each variant of the library lacks one export. That must cost one message and that one function,
// not the whole load.
TEST_F(DeviceLibraryTest, MissingFunctionsAreListedAndTheRestWork) {
    const char* const functions[] = {"TicketNumScan", "IsPrintOK", "GetPrinterStatus",
                                     "ClearPrinterJob", "PaperMove"};
    for (const char* missing : functions) {
        SCOPED_TRACE(missing);
        BillPrinter printer;
        const tavrel::MessagesResult result =
            load(printer, qtest::simVariant("bill_printer", missing, "Quorbel.dll"));
        ASSERT_TRUE(result.hasValue()) << result.getError();
        EXPECT_EQ(result.getValue(),
                  (std::vector<std::string>{std::string("can't AssignProcAddr ") + missing}));
        ASSERT_TRUE(printer.isLoaded());

        // The first call aims at the missing function only for ClearPrinterJob and IsPrintOK. With
        // PaperMove missing, for example, it calls the bound isPrintOK and its outcome is not
        // checked; the message list and the second call carry that round.
        const auto unbound = printer.call(
            std::string(missing) == "ClearPrinterJob" ? printer.clearPrinterJob : printer.isPrintOK,
            "P", 0);
        const auto bound = printer.call(printer.getPrinterStatus, "P", 0);
        if (std::string(missing) == "ClearPrinterJob" || std::string(missing) == "IsPrintOK") {
            EXPECT_EQ(unbound.error, std::string(missing) + " == nullptr");
            // The driver was not reached, so the -1 is no driver status; the error text is what
            // tells the two apart.
            EXPECT_EQ(unbound.value, -1);
        }
        if (std::string(missing) != "GetPrinterStatus") {
            EXPECT_EQ(bound.error, "");
            EXPECT_EQ(bound.value, 0);
        } else {
            EXPECT_EQ(bound.error, "GetPrinterStatus == nullptr");
        }
        EXPECT_TRUE(printer.unload().hasValue());
    }
}

TEST_F(DeviceLibraryTest, UnloadTwiceIsHarmless) {
    BillPrinter printer;
    ASSERT_TRUE(load(printer, qtest::kioskTemplate() + qtest::native(BillPrinterFile)).hasValue());
    const tavrel::MessagesResult first = printer.unload();
    ASSERT_TRUE(first.hasValue());
    EXPECT_TRUE(first.getValue().empty());
    EXPECT_FALSE(printer.isLoaded());
    // Unloading has to clear the bound addresses, because they would point into a module that is
    // gone. The call at the end then fails by name instead of jumping there.
    EXPECT_EQ(printer.paperMove.address, nullptr);
    const tavrel::MessagesResult second = printer.unload();
    ASSERT_TRUE(second.hasValue());
    EXPECT_TRUE(second.getValue().empty());
    EXPECT_EQ(printer.call(printer.paperMove, 1, "P", 0, 2).error, "PaperMove == nullptr");
}

TEST_F(DeviceLibraryTest, LogResultWritesOneErrorLinePerMessage) {
    tavrel::log::FileLoggerConfig config;
    config.path = folder + "log.log";
    ASSERT_TRUE(tavrel::log::processLogger().open(config));
    DeviceLibrary::logResult(tavrel::MessagesResult::ofValue(
        {"can't AssignProcAddr fnGetLibInfo", "can't AssignProcAddr fnReadCode"}));
    // An empty list writes nothing, so the three results give 2 + 0 + 1 lines.
    DeviceLibrary::logResult(tavrel::MessagesResult::ofValue({}));
    DeviceLibrary::logResult(
        tavrel::MessagesResult::ofError("can't LoadLibraryEx x, last win err 5"));
    // The logger is shared by the whole process: closing it ends the writing to this test's file
    // before that file is read.
    tavrel::log::processLogger().close();
    EXPECT_EQ(qtest::logBodies(config.path),
              (std::vector<std::string>{"[Err] can't AssignProcAddr fnGetLibInfo",
                                        "[Err] can't AssignProcAddr fnReadCode",
                                        "[Err] can't LoadLibraryEx x, last win err 5"}));
}

// Fake drivers of both reporting kinds, bound by hand.

using TextFn = const DriverChar* QB_CDECL(int, const char*);
using BufferFn = void QB_CDECL(int, char*);

// Owns the text that textDriver returns a pointer to, so it must stay unchanged while a call uses
// it. An empty vector stands for a null report; an empty text still holds its zero unit.
std::vector<DriverChar> fakeReport;
std::string fakeSeen;

const DriverChar* QB_CDECL textDriver(int number, const char* name) {
    fakeSeen = std::to_string(number) + name;
    return fakeReport.empty() ? nullptr : fakeReport.data();
}

// Units are copied one by one without checking, so an unpaired surrogate reaches the conversion as
// it is.
std::vector<DriverChar> driverText(const std::u16string& text) {
    std::vector<DriverChar> units(text.begin(), text.end());
    units.push_back(0);
    return units;
}

// Sets the address by hand, with the function's type erased by the cast. Fn must match the real
// signature, since it is the type through which the call is made; the name appears in failure
// details.
template <class Fn>
DeviceFunction<Fn> boundTo(const char* name, Fn* function) {
    DeviceFunction<Fn> bound{name};
    bound.address = reinterpret_cast<RawFunction>(function);
    return bound;
}

TEST(DeviceLibraryInvoke, TextReports) {
    struct Case {
        std::u16string report;
        bool null;
        bool ok;
        const char* detail;
    };
    // The third text is written as two literals because a hex escape takes in every hex digit
    // after it, and c and d are hex digits.
    const Case cases[] = {
        {u"", false, true, ""},
        {u"no card", false, false, "fail fnIDCardRead: no card"},
        // A character that no code page holds ends the converted text.
        {u"ab\xD800"
         u"cd",
         false, false, "fail fnIDCardRead: ab"},
        // A null report is no success: the function's failure, never read.
        {u"", true, false, "fail fnIDCardRead: null pointer instead of a report text"},
    };
    DeviceLibrary library({});
    const DeviceFunction<TextFn> function = boundTo("fnIDCardRead", &textDriver);
    for (const Case& c : cases) {
        fakeReport = c.null ? std::vector<DriverChar>() : driverText(c.report);
        fakeSeen.clear();
        const TextResult result = library.invoke("readIdCardInfo", 50, function, 7, "x");
        // The arguments 7 and "x" arrive joined as "7x", also in the failing cases: the function
        // did run, and the failure comes from its report.
        EXPECT_EQ(fakeSeen, "7x");
        ASSERT_EQ(result.hasValue(), c.ok) << c.detail;
        if (c.ok) {
            EXPECT_EQ(result.getValue(), "");
        } else {
            // Code and brief are the caller's own arguments; only the detail is built from the
            // function's name and its report.
            EXPECT_EQ(result.getError().code, 50);
            EXPECT_EQ(result.getError().brief, "readIdCardInfo");
            EXPECT_EQ(result.getError().detail, c.detail);
        }
    }
}

// Code 1 replaces the caller's 51 or 3, so a function that was never called can be told from one
// that reported a failure. The brief stays the caller's.
TEST(DeviceLibraryInvoke, UnboundFunctionFailsWithCodeOne) {
    DeviceLibrary library({});
    const DeviceFunction<TextFn> text{"fnReadCode"};
    const DeviceFunction<BufferFn> buffer{"fnDeviceClose"};
    for (const TextResult& result : {library.invoke("readData", 51, text, 1, "x"),
                                     library.invoke("closeDevice", 3, buffer, 1)}) {
        ASSERT_TRUE(result.hasError());
        EXPECT_EQ(result.getError().code, 1);
    }
    EXPECT_EQ(library.invoke("readData", 51, text, 1, "x").getError().detail,
              "fnReadCode == nullptr");
    EXPECT_EQ(library.invoke("closeDevice", 3, buffer, 1).getError().detail,
              "fnDeviceClose == nullptr");
    EXPECT_EQ(library.invoke("closeDevice", 3, buffer, 1).getError().brief, "closeDevice");
}

std::string bufferToWrite;
bool bufferWasZeroed = false;

// Checks the buffer before writing to it, since a driver that writes nothing must leave an empty
// text, which counts as success. A nonzero fill leaves no terminator anywhere in the buffer.
void QB_CDECL bufferDriver(int fill, char* error) {
    bufferWasZeroed = true;
    for (std::size_t i = 0; i < DeviceLibrary::ErrorBufferSize; ++i) {
        bufferWasZeroed = bufferWasZeroed && error[i] == 0;
    }
    if (fill != 0) {
        std::memset(error, 'E', DeviceLibrary::ErrorBufferSize);  // no zero byte at all
    } else {
        // The extra byte is the terminator.
        std::memcpy(error, bufferToWrite.c_str(), bufferToWrite.size() + 1);
    }
}

TEST(DeviceLibraryInvoke, BufferReports) {
    DeviceLibrary library({});
    const DeviceFunction<BufferFn> function = boundTo("fnGetPrinterStatus", &bufferDriver);

    bufferToWrite = "";
    const TextResult ok = library.invoke("getState", 50, function, 0);
    EXPECT_TRUE(bufferWasZeroed);
    ASSERT_TRUE(ok.hasValue());
    EXPECT_EQ(ok.getValue(), "");

    bufferToWrite = "offline";
    const TextResult failed = library.invoke("getState", 50, function, 0);
    ASSERT_TRUE(failed.hasError());
    EXPECT_EQ(failed.getError().code, 50);
    EXPECT_EQ(failed.getError().brief, "getState");
    EXPECT_EQ(failed.getError().detail, "fail fnGetPrinterStatus: offline");

    // A driver that fills the whole buffer is read to its end and no further.
    const TextResult full = library.invoke("getState", 50, function, 1);
    ASSERT_TRUE(full.hasError());
    // The detail holds exactly ErrorBufferSize letters, so neither the last byte is lost nor
    // anything behind the buffer is added.
    EXPECT_EQ(full.getError().detail,
              "fail fnGetPrinterStatus: " + std::string(DeviceLibrary::ErrorBufferSize, 'E'));
}

TEST(DriverTextConversion, ConcurrentConversionsLeaveTheProcessLocaleAlone) {
    // With a null argument setlocale only asks for the current locale. The answer is copied into a
    // string because a later call may overwrite the text it points to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const std::vector<DriverChar> text = driverText(u"device not ready");
    std::vector<std::thread> threads;
    // Each thread writes its own element, and the elements are read only after the joins, so no
    // lock is needed.
    bool allEqual[4] = {false, false, false, false};
    for (bool& equal : allEqual) {
        threads.emplace_back([&text, &equal] {
            bool same = true;
            for (int i = 0; i < 2000; ++i) {
                same = same && tavrel::platform::toMultibyte(text.data()) == "device not ready";
            }
            equal = same;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (bool equal : allEqual) {
        EXPECT_TRUE(equal);
    }
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST(DriverText, ReadsNoFurtherThanItsBound) {
    // A driver that forgot the zero unit: the text ends at the bound instead
    // of running on through whatever follows it.
    constexpr std::size_t Bound = tavrel::platform::MaxDriverTextUnits;
    // The 100 extra units and the final zero keep an overrun inside the vector: a conversion that
    // ignored the bound would give a string 100 letters too long and fail the comparison.
    std::vector<DriverChar> unended(Bound + 100, DriverChar('a'));
    unended.push_back(0);
    EXPECT_EQ(tavrel::platform::toMultibyte(unended.data()), std::string(Bound, 'a'));
    // The conversion turns null into an empty text, which would read as success; invoke therefore
    // has to tell a null report apart itself, as TextReports checks.
    EXPECT_EQ(tavrel::platform::toMultibyte(nullptr), "");
}

}  // namespace
