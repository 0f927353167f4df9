// kioskctl's calling commands: call (any export by name), read-id and scan
// (a waiting read that Ctrl-C or --cancel-after stops through the library's
// own stop calls) and status (both printers).
//
// Every command checks its arguments before it loads the library, so a
// usage error never reaches a device. Results go to stdout, one line each,
// flushed at once so that they keep their order with the messages on stderr
// when both go to one file.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "tools/commands.h"
#include "tools/host_library.h"
#include "tools/status_meaning.h"

namespace kiosk {

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// The library writes card texts and codes without a size argument; a card
// text is at most about 1.3 KiB plus the photo path and a code 2 KiB, so
// 8 KiB leaves room to spare.
constexpr std::size_t ReadBufferSize = 8192;
constexpr int DefaultTimeoutSeconds = 30;

// A wrong command line: the message says what is wrong; exit status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Arguments

bool parseInteger(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty() || !(text[0] == '-' || text[0] == '+' || (text[0] >= '0' && text[0] <= '9'))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

std::int32_t int32Argument(const std::string& command, const std::string& what,
                           const std::string& text) {
    long long value = 0;
    if (!parseInteger(text, INT32_MIN, INT32_MAX, value)) {
        throw UsageError(command + ": " + what + " must be a decimal 32-bit integer, not '" + text +
                         "'");
    }
    return static_cast<std::int32_t>(value);
}

long long nonNegativeOption(const std::string& command, const std::string& option,
                            const std::string& text, long long high) {
    long long value = 0;
    if (!parseInteger(text, 0, high, value)) {
        throw UsageError(command + ": " + option + " takes a whole number from 0 to " +
                         std::to_string(high) + ", not '" + text + "'");
    }
    return value;
}

// The options a command accepts; anything else on its command line is a
// usage error, so that a mistyped option is never silently ignored.
struct OptionSpec {
    const char* name;
    bool takesValue;
};

using Options = std::map<std::string, std::string>;

Options parseOptions(const std::string& command, const Arguments& arguments,
                     const std::vector<OptionSpec>& accepted) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto entry =
            std::find_if(accepted.begin(), accepted.end(),
                         [&](const OptionSpec& option) { return arguments[i] == option.name; });
        if (entry == accepted.end()) {
            throw UsageError(command + ": unexpected argument '" + arguments[i] + "'");
        }
        if (!entry->takesValue) {
            options[entry->name] = "";
        } else if (i + 1 < arguments.size()) {
            options[entry->name] = arguments[++i];
        } else {
            throw UsageError(command + ": " + entry->name + " needs a value");
        }
    }
    return options;
}

// ---------------------------------------------------------------------------
// Output

// Printable ASCII as it is, every other byte as \xNN, so that a code or card
// text can never move the cursor or switch the terminal's character set.
std::string escaped(const std::string& bytes) {
    std::string text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7f) {
            text += byte;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", value);
            text += code;
        }
    }
    return text;
}

// What the card text of a read of this type shows with the person's data
// hidden: one "*" per byte of the nine card texts, the "|" between positions
// kept, and the fixed positions (the "N", the empty ones, the photo path) as
// they are. Type 0 is the fifteen positions; a "|" inside a text cannot be
// told from a separator, so the fixed tail is found from the end.
std::string maskedCardText(const std::string& text, std::int32_t type) {
    if (type < 0 || type > 15) {
        type = 0;
    }
    if (type >= 10) {
        return text;  // "N", an empty position or the photo path
    }
    if (type >= 1) {
        return std::string(text.size(), '*');
    }
    const std::size_t tail = text.rfind("|N|||||");
    const std::size_t personal = tail == std::string::npos ? text.size() : tail;
    std::string masked = text;
    for (std::size_t i = 0; i < personal; ++i) {
        if (masked[i] != '|') {
            masked[i] = '*';
        }
    }
    return masked;
}

std::string cardLine(const std::string& text, std::int32_t type, bool show) {
    return "card: " + escaped(show ? text : maskedCardText(text, type));
}

std::string codeLine(const std::string& code) {
    return "code: " + escaped(code);
}

void printStatus(const std::string& call, std::int32_t status, std::int32_t printerType = 0) {
    std::cout << call << " returned " << status << ": " << statusMeaning(call, status, printerType)
              << std::endl;
}

// The bytes a reading call reported as written.
std::string written(const std::vector<char>& buffer, std::int32_t status) {
    const std::size_t length =
        status > 0 ? std::min(static_cast<std::size_t>(status), buffer.size()) : 0;
    return std::string(buffer.data(), length);
}

// ---------------------------------------------------------------------------
// The library

bool loadLibrary(HostLibrary& library) {
    if (library.load()) {
        return true;
    }
    std::cerr << "kioskctl: " << library.error() << "\n"
              << "kioskctl: it loads " << libraryFileName()
              << " from its own folder, which must be the kiosk folder\n";
    return false;
}

bool hasExport(bool bound, const char* name) {
    if (!bound) {
        std::cerr << "kioskctl: the library lacks the export " << name << "\n";
    }
    return bound;
}

void unloadLibrary(HostLibrary& library) {
    if (!library.unload()) {
        std::cerr << "kioskctl: the system refused to unload the library\n";
    }
}

// ---------------------------------------------------------------------------
// call NAME ARGS...

enum class Kind { Text, Number, Ticket };

struct Parameter {
    const char* name;
    Kind kind;
};

struct Value {
    const char* text = nullptr;  // Text: the argument, or null for "@null"
    std::int32_t number = 0;     // Number
    void* pointer = nullptr;     // Ticket
};

using Values = std::vector<Value>;

struct ExportCall {
    std::vector<Parameter> parameters;
    // The reading calls write into kioskctl's buffer; a last "@null" passes a
    // null buffer instead.
    bool reads;
    // Which argument is the printer type, which decides what the status
    // means; -1 when the call has none.
    int printerTypeAt;
    bool (*bound)(const Exports&);
    std::int32_t (*call)(const Exports&, const Values&, char* buffer);
};

template <auto Member>
bool isBound(const Exports& exports) {
    return exports.*Member != nullptr;
}

const Parameter PrinterName{"PRINTER_NAME", Kind::Text};
const Parameter PrinterType{"PRINTER_TYPE", Kind::Number};
const Parameter CardType{"TYPE", Kind::Number};
const Parameter Seconds{"SECONDS", Kind::Number};

const std::map<std::string, ExportCall>& exportCalls() {
    static const std::map<std::string, ExportCall> table{
        {"TicketNumScan",
         {{{"TICKET_ARG", Kind::Ticket}, PrinterName},
          false,
          -1,
          isBound<&Exports::ticketNumScan>,
          [](const Exports& e, const Values& v, char*) {
              return e.ticketNumScan(v[0].pointer, v[1].text);
          }}},
        {"IsPrintOK",
         {{PrinterName, PrinterType},
          false,
          1,
          isBound<&Exports::isPrintOK>,
          [](const Exports& e, const Values& v, char*) {
              return e.isPrintOK(v[0].text, v[1].number);
          }}},
        {"GetPrinterStatus",
         {{PrinterName, PrinterType},
          false,
          1,
          isBound<&Exports::getPrinterStatus>,
          [](const Exports& e, const Values& v, char*) {
              return e.getPrinterStatus(v[0].text, v[1].number);
          }}},
        {"ClearPrinterJob",
         {{PrinterName, PrinterType},
          false,
          1,
          isBound<&Exports::clearPrinterJob>,
          [](const Exports& e, const Values& v, char*) {
              return e.clearPrinterJob(v[0].text, v[1].number);
          }}},
        {"PaperMove",
         {{{"TYPE", Kind::Number}, PrinterName, PrinterType, {"SIZE", Kind::Number}},
          false,
          2,
          isBound<&Exports::paperMove>,
          [](const Exports& e, const Values& v, char*) {
              return e.paperMove(v[0].number, v[1].text, v[2].number, v[3].number);
          }}},
        {"ReadIDCard",
         {{CardType, Seconds},
          true,
          -1,
          isBound<&Exports::readIDCard>,
          [](const Exports& e, const Values& v, char* buffer) {
              return e.readIDCard(buffer, v[0].number, v[1].number);
          }}},
        {"ReadSocialCard",
         {{CardType, Seconds},
          true,
          -1,
          isBound<&Exports::readSocialCard>,
          [](const Exports& e, const Values& v, char* buffer) {
              return e.readSocialCard(buffer, v[0].number, v[1].number);
          }}},
        {"ReadMedicalCard",
         {{CardType, Seconds},
          true,
          -1,
          isBound<&Exports::readMedicalCard>,
          [](const Exports& e, const Values& v, char* buffer) {
              return e.readMedicalCard(buffer, v[0].number, v[1].number);
          }}},
        {"EndOper",
         {{{"OPERATION", Kind::Text}},
          false,
          -1,
          isBound<&Exports::endOper>,
          [](const Exports& e, const Values& v, char*) { return e.endOper(v[0].text); }}},
        {"QrScan",
         {{Seconds},
          true,
          -1,
          isBound<&Exports::qrScan>,
          [](const Exports& e, const Values& v, char* buffer) {
              return e.qrScan(buffer, v[0].number);
          }}},
        {"EndQrScan",
         {{},
          false,
          -1,
          isBound<&Exports::endQrScan>,
          [](const Exports& e, const Values&, char*) { return e.endQrScan(); }}},
    };
    return table;
}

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
        throw UsageError("call: TICKET_ARG must be a decimal number or @null, not '" + text + "'");
    }
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
}

Value parseValue(const Parameter& parameter, const std::string& text) {
    Value value;
    switch (parameter.kind) {
        case Kind::Text:
            value.text = text == "@null" ? nullptr : text.c_str();
            break;
        case Kind::Number:
            value.number = int32Argument("call", parameter.name, text);
            break;
        case Kind::Ticket:
            value.pointer = ticketArgument(text);
            break;
    }
    return value;
}

int call(const Arguments& arguments) {
    Arguments positional;
    bool show = false;
    for (const std::string& argument : arguments) {
        if (argument == "--show") {
            show = true;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.empty()) {
        throw UsageError("call: name the export to call, one of: " + exportNames());
    }
    const std::string& name = positional[0];
    const auto found = exportCalls().find(name);
    if (found == exportCalls().end()) {
        throw UsageError("call: no export named '" + name + "'; the exports are: " + exportNames());
    }
    const ExportCall& entry = found->second;
    const std::size_t given = positional.size() - 1;
    const std::size_t wanted = entry.parameters.size();
    const bool nullBuffer = entry.reads && given == wanted + 1 && positional.back() == "@null";
    if (given != wanted && !nullBuffer) {
        throw UsageError("call: " + name + " takes " + std::to_string(wanted) + " argument" +
                         (wanted == 1 ? "" : "s") + ", not " + std::to_string(given) +
                         "\nusage: kioskctl " + callUsage(name, entry));
    }
    Values values;
    for (std::size_t i = 0; i < wanted; ++i) {
        values.push_back(parseValue(entry.parameters[i], positional[i + 1]));
    }

    HostLibrary library;
    if (!loadLibrary(library) || !hasExport(entry.bound(library.exports()), name.c_str())) {
        return 1;
    }
    std::vector<char> buffer(ReadBufferSize, '\0');
    const std::int32_t status =
        entry.call(library.exports(), values, nullBuffer ? nullptr : buffer.data());
    printStatus(name, status, entry.printerTypeAt >= 0 ? values[entry.printerTypeAt].number : 0);
    if (entry.reads && status >= 0 && !nullBuffer) {
        const std::string bytes = written(buffer, status);
        std::cout << (name == "QrScan" ? codeLine(bytes) : cardLine(bytes, values[0].number, show))
                  << std::endl;
    }
    unloadLibrary(library);
    return status >= 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// read-id and scan: a read that waits, with a countdown and a way to stop it

// Ctrl-C presses; the handler may run in a signal handler, so it only counts.
std::atomic<int> interrupts{0};

void countInterrupt() {
    interrupts.fetch_add(1);
}

// One line on the terminal, rewritten in place with a carriage return.
class Countdown {
  public:
    Countdown(bool enabled, std::string what, int timeoutSeconds)
        : enabled_(enabled), what_(std::move(what)), timeoutSeconds_(timeoutSeconds) {}

    void show(Milliseconds elapsed) {
        if (!enabled_) {
            return;
        }
        const long long passed = elapsed.count() / 1000;
        std::string line;
        if (timeoutSeconds_ > 0) {
            const long long left =
                std::max(0LL, (timeoutSeconds_ * 1000LL - elapsed.count() + 999) / 1000);
            line = "waiting for " + what_ + ": " + std::to_string(left) + " s left";
        } else {
            line = "waiting for " + what_ + ", no time limit: " + std::to_string(passed) + " s";
        }
        line += " (Ctrl-C cancels)";
        if (line != shown_) {
            write(line);
        }
    }

    void clear() {
        if (enabled_ && !shown_.empty()) {
            std::cout << '\r' << std::string(shown_.size(), ' ') << '\r' << std::flush;
            shown_.clear();
        }
    }

  private:
    void write(const std::string& line) {
        const std::size_t pad = shown_.size() > line.size() ? shown_.size() - line.size() : 0;
        std::cout << '\r' << line << std::string(pad, ' ') << std::flush;
        shown_ = line;
    }

    const bool enabled_;
    const std::string what_;
    const int timeoutSeconds_;
    std::string shown_;
};

struct WaitingRead {
    std::string what;  // "a card", "a code"
    int timeoutSeconds;
    long long cancelAfterMs;  // negative: only Ctrl-C cancels
    std::function<std::int32_t()> read;
    std::function<void()> stop;
};

struct WaitOutcome {
    std::int32_t status;
    bool stopRequested;
    bool byKey;  // Ctrl-C rather than --cancel-after
    long long stoppedAfterMs;
};

// Runs read on this thread while a second one keeps the countdown and sends
// the stop when Ctrl-C is pressed or cancelAfterMs has passed. The library
// clears its stop flag when a read starts, so a stop that lands before the
// read has begun would be lost: it is sent again every second until the read
// returns.
WaitOutcome runWaitingRead(const WaitingRead& request) {
    std::cerr << "kioskctl: waiting "
              << (request.timeoutSeconds > 0
                      ? "up to " + std::to_string(request.timeoutSeconds) + " s for " + request.what
                      : "for " + request.what + " with no time limit")
              << (request.cancelAfterMs >= 0
                      ? ", cancelling after " + std::to_string(request.cancelAfterMs) + " ms"
                      : std::string())
              << " (Ctrl-C cancels)" << std::endl;

    std::atomic<bool> finished{false};
    // Written by the watcher only, read after it has been joined.
    WaitOutcome outcome{0, false, false, 0};
    interrupts = 0;
    tavrel::platform::onInterrupt(countInterrupt);
    const Clock::time_point start = Clock::now();

    std::thread watcher([&] {
        Countdown countdown(tavrel::platform::outputIsTerminal(), request.what,
                            request.timeoutSeconds);
        Clock::time_point lastStop;
        int pressesAtStop = 0;
        while (!finished) {
            const Clock::time_point now = Clock::now();
            const auto elapsed = std::chrono::duration_cast<Milliseconds>(now - start);
            const int presses = interrupts;
            if (outcome.stopRequested && presses > pressesAtStop) {
                // The read has not ended on the stop (a driver call that
                // hangs, say): Ctrl-C once more leaves without it.
                countdown.clear();
                std::cerr << "kioskctl: interrupted again; leaving without waiting for the read"
                          << std::endl;
                std::_Exit(130);
            }
            const bool wanted = presses > 0 || (request.cancelAfterMs >= 0 &&
                                                elapsed.count() >= request.cancelAfterMs);
            if (wanted && (!outcome.stopRequested || now - lastStop >= std::chrono::seconds(1))) {
                if (!outcome.stopRequested) {
                    outcome.stopRequested = true;
                    outcome.byKey = presses > 0;
                    outcome.stoppedAfterMs = elapsed.count();
                    pressesAtStop = presses;
                }
                lastStop = now;
                request.stop();
            }
            countdown.show(elapsed);
            std::this_thread::sleep_for(Milliseconds(20));
        }
        countdown.clear();
    });
    const std::int32_t status = request.read();
    finished = true;
    watcher.join();
    outcome.status = status;
    return outcome;
}

struct WaitOptions {
    int timeoutSeconds = DefaultTimeoutSeconds;
    long long cancelAfterMs = -1;
};

WaitOptions waitOptions(const std::string& command, const Options& options) {
    WaitOptions wait;
    const auto timeout = options.find("--timeout");
    if (timeout != options.end()) {
        wait.timeoutSeconds =
            static_cast<int>(nonNegativeOption(command, "--timeout", timeout->second, INT32_MAX));
    }
    const auto cancel = options.find("--cancel-after");
    if (cancel != options.end()) {
        wait.cancelAfterMs =
            nonNegativeOption(command, "--cancel-after", cancel->second, 24LL * 3600 * 1000);
    }
    return wait;
}

// The line after a -10: who ended the wait.
void printEnding(const WaitOutcome& outcome, const std::string& stopCall, const std::string& what,
                 int timeoutSeconds) {
    if (outcome.stopRequested) {
        std::cout << "cancelled: " << (outcome.byKey ? "Ctrl-C" : "--cancel-after") << " sent "
                  << stopCall << " after " << outcome.stoppedAfterMs << " ms" << std::endl;
    } else {
        std::cout << "no " << what << " within " << timeoutSeconds << " s" << std::endl;
    }
}

int readId(const Arguments& arguments) {
    const Options options = parseOptions(
        "read-id", arguments,
        {{"--type", true}, {"--timeout", true}, {"--show", false}, {"--cancel-after", true}});
    const WaitOptions wait = waitOptions("read-id", options);
    const auto typeOption = options.find("--type");
    const std::int32_t type =
        typeOption == options.end() ? 0 : int32Argument("read-id", "--type", typeOption->second);
    const bool show = options.count("--show") != 0;

    HostLibrary library;
    if (!loadLibrary(library) ||
        !hasExport(library.exports().readIDCard != nullptr, "ReadIDCard") ||
        !hasExport(library.exports().endOper != nullptr, "EndOper")) {
        return 1;
    }
    const Exports& exports = library.exports();
    std::vector<char> buffer(ReadBufferSize, '\0');
    const WaitOutcome outcome = runWaitingRead(
        {"a card", wait.timeoutSeconds, wait.cancelAfterMs,
         [&] { return exports.readIDCard(buffer.data(), type, wait.timeoutSeconds); },
         [&] { (void)exports.endOper("ReadIDCard"); }});
    printStatus("ReadIDCard", outcome.status);
    if (outcome.status >= 0) {
        std::cout << cardLine(written(buffer, outcome.status), type, show) << std::endl;
    } else if (outcome.status == -10) {
        printEnding(outcome, "EndOper(\"ReadIDCard\")", "card", wait.timeoutSeconds);
    }
    unloadLibrary(library);
    return outcome.status >= 0 ? 0 : 1;
}

int scan(const Arguments& arguments) {
    const Options options =
        parseOptions("scan", arguments, {{"--timeout", true}, {"--cancel-after", true}});
    const WaitOptions wait = waitOptions("scan", options);

    HostLibrary library;
    if (!loadLibrary(library) || !hasExport(library.exports().qrScan != nullptr, "QrScan") ||
        !hasExport(library.exports().endQrScan != nullptr, "EndQrScan")) {
        return 1;
    }
    const Exports& exports = library.exports();
    std::vector<char> buffer(ReadBufferSize, '\0');
    const WaitOutcome outcome =
        runWaitingRead({"a code", wait.timeoutSeconds, wait.cancelAfterMs,
                        [&] { return exports.qrScan(buffer.data(), wait.timeoutSeconds); },
                        [&] { (void)exports.endQrScan(); }});
    printStatus("QrScan", outcome.status);
    if (outcome.status > 0) {
        std::cout << codeLine(written(buffer, outcome.status)) << std::endl;
    } else if (outcome.status == -10) {
        printEnding(outcome, "EndQrScan()", "code", wait.timeoutSeconds);
    }
    unloadLibrary(library);
    return outcome.status > 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// status

struct PrinterState {
    const char* key;    // in the JSON output
    const char* label;  // in the text output
    std::string name;
    std::int32_t type;
    std::int32_t status = 0;
};

int status(const Arguments& arguments) {
    const Options options =
        parseOptions("status", arguments, {{"--json", false}, {"--bill", true}, {"--laser", true}});
    const auto option = [&options](const char* name, const char* fallback) {
        const auto found = options.find(name);
        return found == options.end() ? std::string(fallback) : found->second;
    };
    std::vector<PrinterState> printers{
        {"bill_printer", "bill printer", option("--bill", "BILL"), 0},
        {"laser_printer", "laser printer", option("--laser", "LASER"), 1},
    };

    HostLibrary library;
    if (!loadLibrary(library) || !hasExport(library.exports().isPrintOK != nullptr, "IsPrintOK")) {
        return 1;
    }
    bool ready = true;
    for (PrinterState& printer : printers) {
        printer.status = library.exports().isPrintOK(printer.name.c_str(), printer.type);
        ready = ready && printer.status == 0;
    }
    unloadLibrary(library);

    if (options.count("--json") != 0) {
        nlohmann::json report = nlohmann::json::object();
        for (const PrinterState& printer : printers) {
            report[printer.key] = {
                {"name", printer.name},
                {"status", printer.status},
                {"ready", printer.status == 0},
                {"meaning", statusMeaning("IsPrintOK", printer.status, printer.type)}};
        }
        // A printer name given on the command line need not be UTF-8.
        std::cout << report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << std::endl;
    } else {
        for (const PrinterState& printer : printers) {
            std::cout << printer.label << " (" << printer.name << "): " << printer.status << " - "
                      << (printer.status == 0 ? "ready" : "not ready") << " - "
                      << statusMeaning("IsPrintOK", printer.status, printer.type) << std::endl;
        }
    }
    return ready ? 0 : 1;
}

int usageGuard(int (*command)(const Arguments&), const Arguments& arguments) {
    try {
        return command(arguments);
    } catch (const UsageError& error) {
        std::cerr << "kioskctl " << error.what() << "\n";
        return 2;
    }
}

}  // namespace

int runCall(const Arguments& arguments) {
    return usageGuard(call, arguments);
}

int runReadId(const Arguments& arguments) {
    return usageGuard(readId, arguments);
}

int runScan(const Arguments& arguments) {
    return usageGuard(scan, arguments);
}

int runStatus(const Arguments& arguments) {
    return usageGuard(status, arguments);
}

}  // namespace kiosk
