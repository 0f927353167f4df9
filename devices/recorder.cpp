/*
 * Turns the buffers and texts of a driver call into JSON for DriverCallRecord::finish. For a char*
 * argument, describe() first asks bufferRule, which picks a size and a kind of content from
 * device, function and position. Only a rule with a size and content other than Unread leads on to
 * writtenText. reportValue serves calls that return driver text.
 */
#include "devices/recorder.h"

#include <cstring>

#include "core/driver_contract.h"
#include "devices/device_library.h"
#include "devices/id_card/id_card_reader.h"
#include "devices/laser_printer/laser_printer.h"
#include "devices/qr_scanner/qr_code_scanner.h"

namespace tavrel::record {

namespace {

std::string fileName(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

using Content = BufferRule::Content;

}  // namespace

// Compares file names only, case included, so the folder the driver was loaded from does not
// matter.
std::string deviceOf(const std::string& driverPath) {
    const std::string name = fileName(driverPath);
    for (const tavrel::contract::Driver* driver : tavrel::contract::Drivers) {
        if (name == fileName(driver->path)) {
            return driver->key;
        }
    }
    return name;
}

BufferRule bufferRule(const std::string& driverPath, const char* function, std::size_t position) {
    const std::string device = deviceOf(driverPath);
    const auto is = [function](const char* name) { return std::strcmp(function, name) == 0; };
    if (device == "id_card" && is("fnIDCardRead")) {
        // Positions count from 0, so 0 to 8 index the card texts and position 9 is buffer 10.
        if (position < 9) {
            return {IDCardReader::TextSizes[position], Content::CardText};
        }
        // Buffers 10 and 11 and the separate buffer: the library never reads them.
        return {position == 9    ? IDCardReader::Buffer11Offset - IDCardReader::Buffer10Offset
                : position == 10 ? IDCardReader::BlockSize - IDCardReader::Buffer11Offset
                                 : IDCardReader::ExtraBufferSize,
                Content::Unread};
    }
    if (device == "qr_scanner" && is("fnReadCode") && position == 0) {
        return {QRCodeScanner::ReadBufferSize, Content::Code};
    }
    if (device == "laser_printer") {
        if (is("fnGetPrinterStatus") && position == 1) {
            return {LaserPrinter::BriefBufferSize, Content::Text};
        }
        if (is("fnGetPrinterStatus") && position == 2) {
            return {LaserPrinter::JsonBufferSize, Content::Text};
        }
        // The error buffer that invoke() appends last.
        return {DeviceLibrary::ErrorBufferSize, Content::Text};
    }
    // Size 0 makes describe() list the argument as a buffer of 0 and skip its contents.
    return {};
}

nlohmann::json reportValue(const platform::DriverChar* report) {
    if (report == nullptr) {
        return nullptr;
    }
    std::string ascii;
    nlohmann::json units = nlohmann::json::array();
    bool plain = true;
    for (std::size_t i = 0; i < platform::MaxDriverTextUnits && report[i] != 0; ++i) {
        const auto unit = static_cast<std::uint16_t>(report[i]);
        plain = plain && unit < 0x80;
        // The cast may cut a unit short, but ascii is returned only while plain holds: units 0x4F,
        // 0x4E2D give the array [79, 20013] instead.
        ascii.push_back(static_cast<char>(unit));
        units.push_back(unit);
    }
    return plain ? nlohmann::json(ascii) : units;
}

nlohmann::json writtenText(const char* buffer, const BufferRule& rule) {
    std::size_t used = rule.size;
    // Searching from the end keeps zero bytes inside the data: 'A', 0, 'B', 0, 0 with size 5
    // leaves 3 bytes.
    while (used > 0 && buffer[used - 1] == '\0') {
        --used;
    }
    std::string bytes(buffer, used);
    // Card text is masked whatever codesInClear() says; only codes depend on it.
    const bool personal =
        rule.content == Content::CardText || (rule.content == Content::Code && !codesInClear());
    return textValue(personal ? masked(std::move(bytes)) : bytes);
}

}  // namespace tavrel::record
