// The laser printer's status on a printer of the test's own, with the tray
// count handed in as the configuration gives it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devices/laser_printer/laser_printer.h"
#include "driver_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const char* const LaserPrinterPath = "library\\LaserPrinter\\LaserPrinter_TV.dll";

class LaserPrinterStatusTest : public DriverTest {
  protected:
    LaserPrinter printer;
};

TEST_F(LaserPrinterStatusTest, AsksTheDriverForTheTraysHandedIn) {
    const struct {
        std::int32_t traySize;
        const char* asked;  // clamped to 2 or 3
    } cases[] = {{2, "2"}, {3, "3"}, {0, "2"}, {-5, "2"}, {4, "3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.traySize);
        load(printer, LaserPrinterPath, R"({"laser_printer": {"empty_trays": [2]}})");
        EXPECT_EQ(laserPrinterStatus(printer, c.traySize, "LASER01"), 25);
        EXPECT_EQ(journal("laser_printer"),
                  (Lines{"fnDeviceOpen name=LASER01",
                         std::string("fnGetPrinterStatus traySize=") + c.asked, "fnDeviceClose"}));
        EXPECT_FALSE(printer.opened);
    }
}

TEST_F(LaserPrinterStatusTest, RefusedWithoutCallingTheDriver) {
    // Not loaded: -1; loaded, but no name: -11.
    EXPECT_EQ(laserPrinterStatus(printer, 3, "LASER01"), -1);
    load(printer, LaserPrinterPath, "{}");
    EXPECT_EQ(laserPrinterStatus(printer, 3, nullptr), -11);
    EXPECT_EQ(journal("laser_printer"), Lines{});
}

}  // namespace
