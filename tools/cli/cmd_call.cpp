// kioskctl call NAME ARGS... [--show]: any of the eleven exports, called
// with the arguments as typed; prints the status and what it means, and what
// a reading call wrote.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/call_output.h"
#include "tools/cli/commands.h"
#include "tools/cli/library_loading.h"
#include "tools/exports/export_table.h"

namespace kiosk {

namespace {

std::string exportNames() {
    std::string names;
    for (const auto& entry : exportCalls()) {
        names += (names.empty() ? "" : " ") + entry.first;
    }
    return names;
}

std::string callUsage(const std::string& name, const ExportCall& call) {
    std::string usage = "call " + name;
    for (const Parameter& parameter : call.parameters) {
        usage += std::string(" ") + parameter.name;
    }
    return usage + (call.reads ? " [@null]" : "");
}

// A ticket argument is a pointer-sized value the bill printer driver
// interprets; kioskctl can only hand it a number.
void* ticketArgument(const std::string& text) {
    if (text == "@null") {
        return nullptr;
    }
    constexpr long long Largest =
        static_cast<long long>(std::min<unsigned long long>(INT64_MAX, UINTPTR_MAX));
    long long value = 0;
    if (!parseInteger(text, 0, Largest, value)) {
        throw UsageError("TICKET_ARG must be a decimal number or @null, not '" + text + "'");
    }
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
}

// "@null" passes a null text.
CallArgument callArgument(const Parameter& parameter, const std::string& text) {
    CallArgument argument;
    switch (parameter.kind) {
        case ParameterKind::Text:
            argument.text = text == "@null" ? nullptr : text.c_str();
            break;
        case ParameterKind::Number:
            argument.number = int32Argument(parameter.name, text);
            break;
        case ParameterKind::Ticket:
            argument.pointer = ticketArgument(text);
            break;
    }
    return argument;
}

// What each parameter takes, by export: the names are the export table's.
const char* parameterMeaning(const std::string& call, const std::string& parameter) {
    if (parameter == "PRINTER_NAME") {
        return "the printer's name, handed to the driver as it is";
    }
    if (parameter == "PRINTER_TYPE") {
        return call == "PaperMove" ? "0 the bill printer (any other type is refused: -11)"
                                   : "0 the bill printer, 1 the laser printer (others: -11)";
    }
    if (parameter == "TICKET_ARG") {
        return "a decimal number, the bill printer driver's pointer-sized argument, or @null";
    }
    if (parameter == "TYPE") {
        return call == "PaperMove"
                   ? "a 32-bit integer, handed to the bill printer driver unchanged"
                   : "0 the fifteen positions joined with '|', 1 to 9 one text, 10 \"N\", 11 to "
                     "14 empty, 15 the photo's path; others read as 0";
    }
    if (parameter == "SIZE") {
        return "a 32-bit integer, handed to the bill printer driver unchanged";
    }
    if (parameter == "SECONDS") {
        return "the time limit in seconds; 0 or less: none";
    }
    if (parameter == "OPERATION") {
        return "the read to stop: ReadIDCard, QrScan, ReadSocialCard, ReadMedicalCard or all";
    }
    return "";
}

}  // namespace

bool exportHelp(const std::string& name, std::ostream& out) {
    const auto found = exportCalls().find(name);
    if (found == exportCalls().end()) {
        return false;
    }
    const ExportCall& entry = found->second;
    out << "\nusage: kioskctl " << callUsage(name, entry) << "\n";
    for (const Parameter& parameter : entry.parameters) {
        std::string shown = parameter.name;
        shown.resize(std::max<std::size_t>(shown.size() + 2, 14), ' ');
        out << "  " << shown << parameterMeaning(name, parameter.name) << "\n";
    }
    if (entry.reads) {
        out << "  @null        (last) pass a null buffer instead of kioskctl's\n";
    }
    if (entry.parameters.empty()) {
        out << "  (no arguments)\n";
    }
    return true;
}

int runCall(const CommandLine& line) {
    const Arguments& operands = line.operands;
    if (operands.empty()) {
        throw UsageError("name the export to call, one of: " + exportNames());
    }
    const std::string& name = operands[0];
    const auto found = exportCalls().find(name);
    if (found == exportCalls().end()) {
        throw UsageError("no export named '" + name + "'; the exports are: " + exportNames());
    }
    const ExportCall& entry = found->second;
    const std::size_t given = operands.size() - 1;
    const std::size_t wanted = entry.parameters.size();
    // A reading call's last "@null" passes a null buffer instead.
    const bool nullBuffer = entry.reads && given == wanted + 1 && operands.back() == "@null";
    if (given != wanted && !nullBuffer) {
        const std::string takes =
            name + " takes " + std::to_string(wanted) + " argument" + (wanted == 1 ? "" : "s");
        // A reading call's one more may only be @null.
        throw UsageError(entry.reads && given == wanted + 1
                             ? takes + " and, last, @null for a null buffer; '" + operands.back() +
                                   "' is not @null"
                         : entry.reads ? takes + " (and @null last), not " + std::to_string(given)
                                       : takes + ", not " + std::to_string(given),
                         callUsage(name, entry));
    }
    CallArguments arguments;
    for (std::size_t i = 0; i < wanted; ++i) {
        arguments.push_back(callArgument(entry.parameters[i], operands[i + 1]));
    }

    HostLibrary library;
    if (!loadLibrary(library, "call") || !hasExport(entry.bound(library.exports()), name.c_str())) {
        return 1;
    }
    // Shared with the call's thread, which a hung driver may keep.
    const auto buffer = std::make_shared<std::vector<char>>(ReadBufferSize, '\0');
    const auto texts = std::make_shared<Arguments>(operands);
    CallArguments kept = arguments;
    for (std::size_t i = 0; i < wanted; ++i) {
        if (entry.parameters[i].kind == ParameterKind::Text && kept[i].text != nullptr) {
            kept[i].text = (*texts)[i + 1].c_str();
        }
    }
    const Exports exports = library.exports();
    const auto callIt = [&entry, exports, kept, buffer, texts, nullBuffer] {
        return entry.call(exports, kept, nullBuffer ? nullptr : buffer->data());
    };
    // A read's own limit, and the deadline beyond it; a read without one
    // waits as long as it takes.
    const long long seconds = line.number("--deadline", CallDeadline.count());
    const int limitAt = entry.reads ? static_cast<int>(wanted) - 1 : -1;
    const std::int32_t own = limitAt >= 0 ? arguments[static_cast<std::size_t>(limitAt)].number : 0;
    std::int32_t status = 0;
    if (entry.reads && own <= 0) {
        status = callIt();
    } else {
        std::string what = name + "(";
        for (std::size_t i = 1; i < operands.size(); ++i) {
            what += (i > 1 ? ", " : "") + operands[i];
        }
        what += ")";
        const std::chrono::seconds deadline(seconds + (own > 0 ? own : 0));
        const int typeAt = entry.printerTypeAt;
        const char* device =
            deviceOfCall(name, typeAt >= 0, typeAt >= 0 ? arguments[typeAt].number : 0);
        if (!callWithin(library, deadline, what, device, callIt, status)) {
            giveUp(1);
        }
    }
    const std::vector<char>& read = *buffer;
    printStatus(name, status, entry.printerTypeAt >= 0 ? arguments[entry.printerTypeAt].number : 0);
    if (entry.reads && status >= 0 && !nullBuffer) {
        const std::string bytes = written(read, status);
        std::cout << (name == "QrScan" ? codeLine(bytes)
                                       : cardLine(bytes, arguments[0].number, line.has("--show")))
                  << std::endl;
    }
    unloadLibrary(library);
    return status >= 0 ? 0 : 1;
}

}  // namespace kiosk
