#include "tools/exports/status_meaning.h"

#include <cstdint>
#include <vector>

#include "core/driver_contract.h"
#include "tools/exports/export_table.h"

namespace kiosk {

namespace {

namespace contract = tavrel::contract;

bool isPrinterCall(const std::string& call) {
    for (const contract::Function& function : contract::BillPrinterFunctions) {
        if (call == function.name) {
            return true;
        }
    }
    return false;
}

template <std::size_t N>
const char* meaningIn(const contract::Status (&statuses)[N], std::int32_t status) {
    for (const contract::Status& entry : statuses) {
        if (entry.value == status) {
            return entry.meaning;
        }
    }
    return nullptr;
}

// "12079, 12081 or 12085": the state codes the laser table maps to status.
std::string laserCodes(std::int32_t status) {
    std::vector<std::int32_t> codes;
    for (const contract::CodeStatus& entry : contract::LaserCodeStatuses) {
        if (entry.status == status) {
            codes.push_back(entry.code);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == codes.size() ? " or " : ", ") + std::to_string(codes[i]);
    }
    return text;
}

// The laser printer's answers: the contract's table read backwards.
std::string laserMeaning(std::int32_t status) {
    const char* meaning = meaningIn(contract::LaserStatuses, status);
    const std::string codes = laserCodes(status);
    if (meaning != nullptr) {
        return codes.empty() ? std::string(meaning) : meaning + (" (state " + codes + ")");
    }
    if (!codes.empty()) {
        return "laser printer state " + codes;
    }
    return "unexpected laser printer status";
}

}  // namespace

std::string statusMeaning(const std::string& call, std::int32_t status, std::int32_t printerType) {
    for (const contract::CallStatus& entry : contract::CallStatuses) {
        if (call == entry.call && status == entry.status.value) {
            return entry.status.meaning;
        }
    }
    if (const char* meaning = meaningIn(contract::CommonStatuses, status)) {
        return meaning;
    }
    if (const char* meaning = meaningIn(contract::ScanStatuses, status)) {
        return meaning;
    }
    // The printer type decides which printer answered: the laser printer's
    // state for its two queries; its job queue, which no driver keeps, is
    // cleared without asking one; only the bill printer's calls reach its
    // driver (TicketNumScan has no type: the bill printer's).
    if (isPrinterCall(call) && printerType == 1 &&
        (call == "IsPrintOK" || call == "GetPrinterStatus")) {
        return laserMeaning(status);
    }
    if (call == "ClearPrinterJob" && printerType == 1) {
        return status == 0 ? "nothing to clear: the laser printer keeps no job queue (no driver "
                             "is asked)"
                           : "unexpected status";
    }
    if (isPrinterCall(call) && (printerType == 0 || call == "TicketNumScan")) {
        return status == 0 ? "bill printer driver answered 0 (ok)"
                           : "bill printer driver's own answer";
    }
    if (isPrinterCall(call)) {
        return "unexpected status";
    }
    if (call == "ReadIDCard") {
        return std::to_string(status) + " bytes of card text";
    }
    if (call == "QrScan") {
        return std::to_string(status) + " bytes of code";
    }
    return status == 0 ? "ok" : "unexpected status";
}

const char* const DataStatusLabel = "data";
const char* const OtherStatusLabel = "other";

std::string statusLabel(const std::string& call, const std::string& device, std::int64_t status) {
    if (status < INT32_MIN || status > INT32_MAX) {
        return OtherStatusLabel;
    }
    const auto value = static_cast<std::int32_t>(status);
    const auto named = [&](const auto& statuses) {
        for (const contract::Status& entry : statuses) {
            if (entry.value == value) {
                return true;
            }
        }
        return false;
    };
    if (isReadCall(call) && value > 0) {
        return DataStatusLabel;
    }
    bool documented = value == 0 || named(contract::CommonStatuses);
    for (const contract::CallStatus& entry : contract::CallStatuses) {
        documented = documented || (call == entry.call && value == entry.status.value);
    }
    documented = documented || (call == "QrScan" && named(contract::ScanStatuses));
    if (device == contract::LaserPrinter.key &&
        (call == "IsPrintOK" || call == "GetPrinterStatus")) {
        documented = documented || named(contract::LaserStatuses);
        for (const contract::CodeStatus& entry : contract::LaserCodeStatuses) {
            documented = documented || entry.status == value;
        }
    }
    return documented ? std::to_string(value) : OtherStatusLabel;
}

}  // namespace kiosk
