// The driver contract against what reads it: the devices bind exactly its
// functions in its order, the build lays out its drivers and one variant per
// function, the laser table reads the same both ways, and the public header
// documents its numbers.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "api/lifecycle.h"
#include "core/driver_contract.h"
#include "devices/devices.h"
#include "devices/laser_printer/laser_state.h"
#include "devices/ret_code.h"
#include "platform/host_platform.h"
#include "support/test_support.h"
#include "tools/exports/status_meaning.h"

namespace {

namespace contract = tavrel::contract;
using Messages = std::vector<std::string>;

// A fresh device of each driver, with its sim-variants folder name.
struct DeviceCase {
    // A reference to the contract's own object, so that a case copies no path or function list.
    const contract::Driver& driver;
    const char* variants;
    // Shared, so that the device is destroyed as what it is: DeviceLibrary
    // has no virtual destructor.
    std::shared_ptr<DeviceLibrary> (*make)();
};

// The shared_ptr is made as a D and only then converted, so its control block keeps the deleter of
// D. The plain function pointer in each case needs nothing captured.
template <class D>
std::shared_ptr<DeviceLibrary> makeDevice() {
    return std::make_shared<D>();
}

// Built on the first call and shared by the tests after it. Both the name comparison and the load
// test walk this list, so a driver without a row here is checked by neither of them.
const std::vector<DeviceCase>& deviceCases() {
    static const std::vector<DeviceCase> cases{
        {contract::IdCardReader, "id_card_reader", makeDevice<IDCardReader>},
        {contract::QrCodeScanner, "qr_code_scanner", makeDevice<QRCodeScanner>},
        {contract::BillPrinter, "bill_printer", makeDevice<BillPrinter>},
        {contract::LaserPrinter, "laser_printer", makeDevice<LaserPrinter>},
    };
    return cases;
}

std::vector<std::string> contractNames(const contract::Driver& driver) {
    std::vector<std::string> names;
    for (const contract::Function& function : driver.functions) {
        names.emplace_back(function.name);
    }
    return names;
}

// Reads the slots of a device that need not be loaded. The names are copied into strings, so the
// result stays valid when the device is a temporary, as in boundNames(*c.make()).
std::vector<std::string> boundNames(const DeviceLibrary& device) {
    std::vector<std::string> names;
    for (const DeviceFunctionSlot* slot : device.functions()) {
        names.emplace_back(slot->name);
    }
    return names;
}

// Splits at forward slashes only, so it takes the contract's path before windowsPath() converts
// it: "library/a/b.dll" gives "b.dll". Without a slash, rfind gives npos, npos + 1 wraps to 0 and
// the whole string comes back.
std::string fileName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

TEST(DriverContract, DevicesBindTheContractsFunctionsInItsOrder) {
    for (const DeviceCase& c : deviceCases()) {
        SCOPED_TRACE(c.driver.device);
        // Whole vectors are compared, so a missing, extra or swapped name fails alike.
        EXPECT_EQ(boundNames(*c.make()), contractNames(c.driver));
    }
}

TEST(DriverContract, DevicesLoadInTheContractsOrder) {
    Devices devices;
    // Entry i stands against contract::Drivers[i], so a change of order in the contract has to be
    // repeated here by hand.
    const DeviceLibrary* const inOrder[] = {&devices.idCardReader, &devices.qrCodeScanner,
                                            &devices.billPrinter, &devices.laserPrinter};
    // Fatal on purpose: the loop indexes inOrder by the contract's count, and a fifth driver would
    // read past its four entries.
    ASSERT_EQ(contract::DriverCount, 4u);
    for (std::size_t i = 0; i < contract::DriverCount; ++i) {
        SCOPED_TRACE(contract::Drivers[i]->device);
        EXPECT_EQ(boundNames(*inOrder[i]), contractNames(*contract::Drivers[i]));
    }
}

TEST(DriverContract, BillPrinterLiesInTheLibrarysDataFolder) {
    // The closing slash keeps a folder whose name merely starts with LibraryName from passing as
    // the prefix.
    const std::string data = std::string("library/") + LibraryName + "/";
    EXPECT_EQ(std::string(contract::BillPrinterPath).compare(0, data.size(), data), 0);
}

// The build reads the contract's paths and function lists (sim/CMakeLists.txt):
// each driver at its path binds everything, and each variant lacks exactly
// its one function.
class DriverContractBuild : public testing::Test {
  protected:
    // Runs before the test loads a driver, so the simulated drivers find an empty scenario and a
    // journal folder of this test's own.
    void SetUp() override {
        folder_ = qtest::scratchFolder();
        qtest::writeFile(folder_ + "scenario.json", "{}");
        tavrel::platform::setEnvironment("QUORBEL_SIM_SCENARIO", folder_ + "scenario.json");
        tavrel::platform::setEnvironment("QUORBEL_SIM_JOURNAL_DIR", folder_ + "journal");
    }

    // The "can't AssignProcAddr" messages of loading file into device.
    static std::vector<std::string> missing(DeviceLibrary& device, const std::string& file) {
        // load() takes no argument, so the file has to be in path before the call.
        device.path = file;
        // Functions that cannot be bound come back as messages inside a successful result; an
        // error means that the load itself failed.
        const tavrel::MessagesResult loaded = device.load();
        EXPECT_TRUE(loaded.hasValue()) << file << ": " << loaded.getError();
        // getValue() is asked only of a successful load. A failed one has already been reported
        // above and yields an empty list, so that the test can go on to the next file.
        std::vector<std::string> messages = loaded.hasValue() ? loaded.getValue() : Messages{};
        // Unloaded each time, because the caller loads the next file into the same device object.
        EXPECT_TRUE(device.unload().hasValue());
        return messages;
    }

    std::string folder_;
};

// For a driver of n functions the one device goes through n + 1 loads: first the complete driver,
// which must leave no message, then the n variants in turn.
TEST_F(DriverContractBuild, DriversAndVariantsFollowTheContract) {
    for (const DeviceCase& c : deviceCases()) {
        SCOPED_TRACE(c.driver.device);
        const std::shared_ptr<DeviceLibrary> device = c.make();
        const std::string path = contract::windowsPath(c.driver.path);
        EXPECT_EQ(missing(*device, qtest::kioskTemplate() + qtest::native(path)), Messages{});
        for (const contract::Function& function : c.driver.functions) {
            SCOPED_TRACE(function.name);
            // A variant is found by its folder, the function it lacks and the driver's own file
            // name.
            const std::string variant =
                qtest::simVariant(c.variants, function.name, fileName(c.driver.path));
            // Equality with a list of one message also fails a variant that lacks a second
            // function or none at all.
            EXPECT_EQ(missing(*device, variant),
                      Messages{std::string("can't AssignProcAddr ") + function.name});
        }
    }
}

// Every state code decodes to a status whose meaning names that code, and
// no other status's meaning names it.
TEST(DriverContract, LaserTableReadsTheSameBothWays) {
    for (const contract::CodeStatus& entry : contract::LaserCodeStatuses) {
        const std::string code = std::to_string(entry.code);
        SCOPED_TRACE(code);
        // The expected status is the same for both tray counts, so a code from the table must win
        // whatever the trays decode to.
        for (const std::int32_t traySize : {2, 3}) {
            LaserState state;
            state.code = entry.code;
            state.traySize = traySize;
            state.decodeTrays();
            EXPECT_EQ(laserStatus(state), entry.status);
        }
        // Each entry is held against the whole table, itself included, so n entries make n * n
        // comparisons.
        for (const contract::CodeStatus& other : contract::LaserCodeStatuses) {
            const std::string meaning = kiosk::statusMeaning("IsPrintOK", other.status, 1);
            // Comparing two booleans checks both directions at once: the code must appear when the
            // statuses are equal and must be absent otherwise. The search is for a substring, so a
            // code whose digits occur inside another status's meaning would fail too.
            EXPECT_EQ(meaning.find(code) != std::string::npos, other.status == entry.status)
                << other.status << ": " << meaning;
        }
    }
}

TEST(DriverContract, LaserReadyStatusesNameTheirTray) {
    struct Case {
        std::int32_t emptyTray;  // 0 for none
        std::int32_t status;
        const char* named;
    };
    const Case cases[] = {
        {0, contract::LaserReady, "ready"},
        {1, contract::LaserTray1Empty, "tray 1 empty"},
        {2, contract::LaserTray2Empty, "tray 2 empty"},
        {3, contract::LaserTray3Empty, "tray 3 empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emptyTray);
        LaserState state;
        state.traySize = 3;
        state.decodeTrays();
        std::int32_t* trays[] = {&state.tray1, &state.tray2, &state.tray3};
        // Trays are numbered from 1 and the array from 0, so emptyTray 3 sets trays[2], which is
        // tray3. This comes after decodeTrays() so that decoding cannot overwrite it.
        if (c.emptyTray > 0) {
            *trays[c.emptyTray - 1] = LaserState::TrayEmpty;
        }
        EXPECT_EQ(laserStatus(state), c.status);
        EXPECT_NE(kiosk::statusMeaning("GetPrinterStatus", c.status, 1).find(c.named),
                  std::string::npos);
    }
    // The trays are not decoded here: the unknown code alone has to lead to LaserOtherState.
    LaserState unknown;
    unknown.code = 12084;  // in no table
    EXPECT_EQ(laserStatus(unknown), contract::LaserOtherState);
    EXPECT_EQ(kiosk::statusMeaning("IsPrintOK", contract::LaserOtherState, 1),
              "laser printer in a state the library does not know");
}

TEST(DriverContract, LibraryStatusesAreTheContracts) {
    // The library's RetCode values and the contract's constants are defined apart; these lines pin
    // them together pair by pair.
    EXPECT_EQ(toStatus(RetCode::Err_LoadLib), contract::NotLoaded);
    EXPECT_EQ(toStatus(RetCode::Err_NoFunction), contract::NoFunction);
    EXPECT_EQ(toStatus(RetCode::Err_Device), contract::DeviceFailed);
    EXPECT_EQ(toStatus(RetCode::Err_ReadMode), contract::ScannerFailed);
    EXPECT_EQ(toStatus(RetCode::Err_Timeout), contract::TimedOut);
    EXPECT_EQ(toStatus(RetCode::Err_BadArgument), contract::NotAccepted);
    EXPECT_EQ(toStatus(RetCode::Err_Internal), contract::InternalFailure);
    // QrScan serves as the sample call for the meanings that the calls share.
    for (const contract::Status& status : contract::CommonStatuses) {
        SCOPED_TRACE(status.value);
        EXPECT_EQ(kiosk::statusMeaning("QrScan", status.value), status.meaning);
    }
    // A status listed for one call must have its meaning under that call and a different text
    // under QrScan. An entry for QrScan itself would make the two expectations contradict each
    // other.
    for (const contract::CallStatus& entry : contract::CallStatuses) {
        SCOPED_TRACE(entry.call);
        EXPECT_EQ(kiosk::statusMeaning(entry.call, entry.status.value), entry.status.meaning);
        EXPECT_NE(kiosk::statusMeaning("QrScan", entry.status.value), entry.status.meaning);
    }
}

// include/quorbel.h stands alone for integrators, so it writes the numbers
// in its own words; here they are held to the contract's.
class PublicHeader : public testing::Test {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so an empty text is reported
    // once, with its path, and not as a series of failed searches.
    void SetUp() override {
        text_ = qtest::readFile(QUORBEL_PUBLIC_HEADER);
        ASSERT_FALSE(text_.empty()) << QUORBEL_PUBLIC_HEADER;
    }
    std::string text_;
};

TEST_F(PublicHeader, ListsTheCommonStatuses) {
    const std::size_t start = text_.find("Statuses common to the calls");
    ASSERT_NE(start, std::string::npos);
    // Searched from start, so that it finds the end of this comment block and not of an earlier
    // one.
    const std::size_t end = text_.find("*/", start);
    std::istringstream block(text_.substr(start, end - start));
    // Matches a comment line that opens with a negative number and has text after it: " *   -3
    // some text" captures "-3". Continuation lines and the heading do not match and are passed
    // over.
    const std::regex entry(R"(^ \*\s+(-[0-9]+)\s+\S.*)");
    std::vector<std::int32_t> listed;
    std::string line;
    while (std::getline(block, line)) {
        // getline removes only the line feed. In a header with CRLF endings the carriage return
        // would remain, and the dot in the pattern does not match it, so no entry would be found.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::smatch match;
        if (std::regex_match(line, match, entry)) {
            listed.push_back(std::stoi(match[1].str()));
        }
    }
    std::vector<std::int32_t> expected;
    for (const contract::Status& status : contract::CommonStatuses) {
        expected.push_back(status.value);
    }
    // The order counts as well as the values: the header must list the statuses as CommonStatuses
    // does.
    EXPECT_EQ(listed, expected);
}

TEST_F(PublicHeader, DocumentsTheScanAndLaserStatuses) {
    EXPECT_NE(text_.find(std::to_string(contract::ScannerFailed) + " the scanner failed"),
              std::string::npos);
    // The numbers come from the contract but the words around them are literal, so rewording these
    // phrases in the header, or breaking one across lines, fails the test.
    const std::string ready = "(" + std::to_string(contract::LaserReady) + " ready,";
    const std::string trays = std::to_string(contract::LaserTray1Empty) + "/" +
                              std::to_string(contract::LaserTray2Empty) + "/" +
                              std::to_string(contract::LaserTray3Empty) + " tray 1/2/3 empty";
    EXPECT_NE(text_.find(ready), std::string::npos);
    EXPECT_NE(text_.find(trays), std::string::npos);
}

}  // namespace
