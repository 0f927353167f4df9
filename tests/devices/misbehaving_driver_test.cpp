// Drivers that break their side of the contract: texts that fill their
// buffers to the last byte, bytes of any value, scribbles over the buffers
// the library never reads, lengths that make no sense, and calls that block
// longer than the caller's time limit. Each case: no crash, the status the
// read gives for what the driver did, and the next call works.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "devices/folders.h"
#include "devices/id_card/card_read.h"
#include "devices/qr_scanner/scan.h"
#include "driver_fixture.h"
#include "driver_spy.h"
#include "fake_poll_clock.h"

namespace {

using Json = nlohmann::json;
using Lines = std::vector<std::string>;

// A scenario text as byte values, which can hold any byte.
Json bytesOf(const std::string& text) {
    Json bytes = Json::array();
    for (const char c : text) {
        bytes.push_back(static_cast<unsigned char>(c));
    }
    return bytes;
}

// count bytes running through 1 to 255: every value but the zero byte.
std::string everyNonZeroByte(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes += static_cast<char>(1 + i % 255);
    }
    return bytes;
}

// The sizes of the card reader's nine text buffers.
constexpr std::size_t TextSizes[9] = {256, 32, 64, 32, 512, 32, 256, 32, 32};

// The reads on devices of the test's own, with a fake clock: the driver's
// calls take no time on it unless a spy passes some.
class MisbehavingDriverTest : public DriverTest {
  protected:
    HostRead readCard(std::int32_t type, std::int32_t secTimeout) {
        return readWith([&](char* buffer) {
            return runCardRead(reader, buffer, type, secTimeout, stopFlag, clock);
        });
    }

    HostRead scan(std::int32_t secTimeout) {
        return readWith([&](char* buffer) {
            return runScan(scanner, "COM5", buffer, secTimeout, stopFlag, clock);
        });
    }

    // A step for a spy: each read takes span of the fake clock's time.
    std::function<void(int)> taking(std::chrono::milliseconds span) {
        return [this, span](int) { clock.advance(span); };
    }

    IDCardReader reader;
    QRCodeScanner scanner;
    std::atomic<bool> stopFlag{false};
    FakePollClock clock;
};

TEST_F(MisbehavingDriverTest, CardTextsOfAnyBytesFillingTheirBuffers) {
    struct Case {
        const char* name;
        std::vector<std::string> written;  // what the driver writes, cut to each buffer
        int spareFill;                     // over buffers 10, 11, the number, the extra
        std::vector<std::string> texts;    // what the host gets
    };
    std::vector<std::string> tooLong, full;
    for (std::size_t k = 0; k < 9; ++k) {
        tooLong.push_back(std::string(TextSizes[k] + 40, static_cast<char>('a' + k)));
        full.push_back(std::string(TextSizes[k], static_cast<char>('a' + k)));
    }
    const std::string all255 = everyNonZeroByte(255);
    const Case cases[] = {
        // No zero byte after any text, and the buffers beyond the ninth (the
        // next bytes of the same block) scribbled: each text ends with its
        // buffer.
        {"every text fills its buffer", tooLong, '~', full},
        {"every byte value",
         {all255, "\x80\x81", "|||", "\n\r\t", std::string("\xff", 1)},
         0xff,
         {all255, "\x80\x81", "|||", "\n\r\t", "\xff", "", "", "", ""}},
        // Only the bytes up to the first zero byte are a text.
        {"zero bytes inside texts",
         {std::string("A\0B", 3), std::string("\0C", 2)},
         0,
         {"A", "", "", "", "", "", "", "", ""}},
    };
    const std::string photo = moduleFolder() + qtest::native("temp\\IDphoto.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json written = Json::array();
        for (const std::string& text : c.written) {
            written.push_back(bytesOf(text));
        }
        load(reader, IdCardPath,
             Json{{"id_card", {{"card", {{"texts", written}}}, {"spare_fill", c.spareFill}}}}
                 .dump());
        std::string joined;
        for (const std::string& text : c.texts) {
            joined += text + "|";
        }
        joined += "N|||||" + photo;
        HostRead read = readCard(0, 5);
        EXPECT_EQ(read.status, static_cast<std::int32_t>(joined.size()));
        EXPECT_EQ(qtest::hostEscaped(read.bytes), qtest::hostEscaped(joined));
        EXPECT_TRUE(read.intact);
        for (const std::int32_t type : {1, 9}) {
            read = readCard(type, 5);
            const std::string& text = c.texts[static_cast<std::size_t>(type - 1)];
            EXPECT_EQ(read.status, static_cast<std::int32_t>(text.size()));
            EXPECT_EQ(qtest::hostEscaped(read.bytes), qtest::hostEscaped(text));
            EXPECT_TRUE(read.intact);
        }
        EXPECT_EQ(journal("id_card"), (Lines{"fnDeviceOpen", "fnIDCardRead", "fnDeviceClose",
                                             "fnDeviceOpen", "fnIDCardRead", "fnDeviceClose",
                                             "fnDeviceOpen", "fnIDCardRead", "fnDeviceClose"}));
        (void)reader.unload();
    }
}

TEST_F(MisbehavingDriverTest, CodeLengthsAndBytesAsTheDriverReportsThem) {
    const std::string full = everyNonZeroByte(2048);
    std::string allBytes;
    for (int byte = 0; byte < 256; ++byte) {
        allBytes += static_cast<char>(byte);
    }
    struct Case {
        const char* name;
        Json section;
        std::int32_t status;  // with a limit of 1 s
        std::string code;     // what the host gets
        int reads;            // each taking 100 ms
    };
    const Case cases[] = {
        {"largest length",
         {{"code", "ABC"}, {"length", INT_MAX}},
         2048,
         "ABC" + std::string(2045, '\0'),
         1},
        // Nothing delivered: asked again until the limit.
        {"smallest length", {{"code", "ABC"}, {"length", INT_MIN}}, -10, "", 10},
        {"zero length", {{"code", "ABC"}, {"length", 0}}, -10, "", 10},
        {"length one past the buffer", {{"code", bytesOf(full)}, {"length", 2049}}, 2048, full, 1},
        // The driver fills its whole buffer, no zero byte anywhere.
        {"code filling the buffer", {{"code", bytesOf(full)}}, 2048, full, 1},
        {"every byte value", {{"code", bytesOf(allBytes)}}, 256, allBytes, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(scanner, QrScannerPath, Json{{"qr_scanner", c.section}}.dump());
        const spy::CodeRead reads(scanner, taking(std::chrono::milliseconds(100)));
        const HostRead result = scan(1);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(reads.reads(), c.reads);
        EXPECT_EQ(qtest::hostEscaped(result.bytes), qtest::hostEscaped(c.code));
        EXPECT_TRUE(result.intact);
        const Lines calls = journal("qr_scanner");
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], "fnReadMode mode=0x30");
        EXPECT_EQ(calls.back(), "fnDeviceClose");
        (void)scanner.unload();
    }
}

// A driver call that takes longer than the whole time limit (on the fake
// clock). The library cannot interrupt a driver; it waits for the call, then
// ends at once with what that attempt gave, and the device is closed and
// ready again.
constexpr auto Block = std::chrono::milliseconds(1200);

TEST_F(MisbehavingDriverTest, CardReadBlockingPastTheLimit) {
    const struct {
        const char* name;
        const char* scenario;
        std::int32_t status;
    } cases[] = {
        // The one attempt ends past the limit: the read ends, no second try.
        {"no card", R"({"id_card": {"card": null}})", -10},
        // The card that the late attempt brings is the host's.
        {"card", R"({"id_card": {"card": {"texts": ["X"]}}})", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(reader, IdCardPath, c.scenario);
        HostRead read{};
        {
            const spy::CardRead slow(reader, taking(Block));
            const double before = clock.passedMs();
            read = readCard(1, 1);
            // The attempt's pause, then the driver.
            EXPECT_EQ(clock.passedMs() - before, 200.0 + 1200.0);
        }
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(journal("id_card"), (Lines{"fnDeviceOpen", "fnIDCardRead", "fnDeviceClose"}));
        // The next read, with the driver quick again, reads the card.
        load(reader, IdCardPath, R"({"id_card": {"card": {"texts": ["NEXT"]}}})");
        EXPECT_EQ(readCard(1, 1).bytes, "NEXT");
        EXPECT_EQ(journal("id_card"), (Lines{"fnDeviceOpen", "fnIDCardRead", "fnDeviceClose"}));
        EXPECT_FALSE(reader.opened);
        (void)reader.unload();
    }
}

TEST_F(MisbehavingDriverTest, ScanBlockingPastTheLimit) {
    const struct {
        const char* name;
        const char* scenario;
        std::int32_t status;
        const char* code;
    } cases[] = {
        {"no code", R"({"qr_scanner": {"code": null, "empty_read_ms": 0}})", -10, ""},
        {"code", R"({"qr_scanner": {"code": "LATE"}})", 4, "LATE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(scanner, QrScannerPath, c.scenario);
        HostRead result{};
        {
            const spy::CodeRead slow(scanner, taking(Block));
            const double before = clock.passedMs();
            result = scan(1);
            EXPECT_EQ(clock.passedMs() - before, 1200.0);
        }
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.bytes, c.code);
        EXPECT_EQ(journal("qr_scanner"),
                  (Lines{"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadCode",
                         "fnReadMode mode=0x30", "fnDeviceClose"}));
        load(scanner, QrScannerPath, R"({"qr_scanner": {"code": "NEXT"}})");
        EXPECT_EQ(scan(1).bytes, "NEXT");
        EXPECT_FALSE(scanner.opened);
        (void)scanner.unload();
    }
}

}  // namespace
