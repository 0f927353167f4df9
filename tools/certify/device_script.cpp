/*
 * Turns a device's contract into driver calls and judges what comes back. The step lists give the
 * order (open, work, close), without the functions the driver does not export; run() passes them
 * to call(), which looks up the arguments, fills the guarded buffers, makes the call and then
 * checks the buffers and the reply. The outcome is an Answer: a short text that the checks compare
 * between runs, and findings for broken rules. A script keeps its buffers from call to call, so
 * threads that call at the same time each need a script of their own.
 */
#include "tools/certify/device_script.h"

#include <cstring>
#include <map>

#include "core/driver_contract.h"
#include "devices/device_library.h"
#include "devices/id_card/id_card_reader.h"
#include "devices/laser_printer/laser_printer.h"
#include "devices/qr_scanner/qr_code_scanner.h"
#include "platform/platform.h"
#include "tools/certify/certify_platform.h"

namespace kiosk::certify {

namespace contract = tavrel::contract;
namespace platform = tavrel::platform;
using platform::DriverChar;

namespace {

// The buffers the library hands over, with the sizes the devices give them
// (devices/): what they are called in a finding, and the text they hold
// before the call.
struct Role {
    const char* key;
    // The exact size handed to the driver, as an access past it is what the guard reports. The
    // host texts count their zero: "BILL" is 4 characters in 5 bytes, "LASER" 5 in 6.
    std::size_t size;
    const char* description;
    const char* text = nullptr;  // a host text, zero-terminated at its end
};
using Card = IDCardReader;
// These two sizes follow from the reader's own block layout: buffer 10 reaches up to where buffer
// 11 starts, and buffer 11 up to the end of the block.
constexpr std::size_t Buffer10Size = Card::Buffer11Offset - Card::Buffer10Offset;
constexpr std::size_t Buffer11Size = Card::BlockSize - Card::Buffer11Offset;
// Looked up by key from argumentsOf(), from Buffers and from the checks in call(), so a key
// changed here must be changed there as well.
const Role Roles[] = {
    // The ticket argument is the host's and opaque: a small zeroed block.
    {"ticket", 64, "ticket argument"},
    {"bill_name", 5, "printer name (\"BILL\")", "BILL"},
    {"text1", Card::TextSizes[0], "text 1 buffer"},
    {"text2", Card::TextSizes[1], "text 2 buffer"},
    {"text3", Card::TextSizes[2], "text 3 buffer"},
    {"text4", Card::TextSizes[3], "text 4 buffer"},
    {"text5", Card::TextSizes[4], "text 5 buffer"},
    {"text6", Card::TextSizes[5], "text 6 buffer"},
    {"text7", Card::TextSizes[6], "text 7 buffer"},
    {"text8", Card::TextSizes[7], "text 8 buffer"},
    {"text9", Card::TextSizes[8], "text 9 buffer"},
    {"buffer10", Buffer10Size, "buffer 10"},
    {"buffer11", Buffer11Size, "buffer 11"},
    {"number", sizeof(std::int32_t), "number"},
    {"extra", Card::ExtraBufferSize, "separate buffer"},
    {"port", 5, "port name (\"COM5\")", "COM5"},
    {"code", QRCodeScanner::ReadBufferSize, "read buffer"},
    {"length", sizeof(std::int32_t), "length"},
    {"laser_name", 6, "printer name (\"LASER\")", "LASER"},
    {"error", DeviceLibrary::ErrorBufferSize, "error buffer"},
    {"brief", LaserPrinter::BriefBufferSize, "brief buffer"},
    {"json", LaserPrinter::JsonBufferSize, "alert buffer"},
    {"state", sizeof(std::int32_t), "state code"},
    {"level", sizeof(std::int32_t), "level"},
};

// An argument: a buffer by its role, or a value.
struct Argument {
    // When set, it must be a key of Roles; value is then not used.
    const char* role;  // null: value
    long value = 0;
};
using ArgumentList = std::vector<Argument>;

// Gives the arguments in the order the function takes them. The driver is recognised by its
// address, so it must be the contract's own object and not a copy. A device that matches none of
// the three tests is taken as the laser printer. The mode matters to fnReadMode alone.
ArgumentList argumentsOf(const contract::Driver& driver, const char* function, int mode) {
    const std::string name = function;
    if (&driver == &contract::BillPrinter) {
        if (name == "TicketNumScan") {
            return {{"ticket"}, {"bill_name"}};
        }
        if (name == "PaperMove") {
            return {{nullptr, 0}, {"bill_name"}, {nullptr, 0}, {nullptr, 0}};
        }
        return {{"bill_name"}, {nullptr, 0}};
    }
    if (&driver == &contract::IdCardReader) {
        if (name == "fnIDCardRead") {
            return {{"text1"},    {"text2"},  {"text3"}, {"text4"}, {"text5"},
                    {"text6"},    {"text7"},  {"text8"}, {"text9"}, {"buffer10"},
                    {"buffer11"}, {"number"}, {"extra"}};
        }
        return {};
    }
    if (&driver == &contract::QrCodeScanner) {
        if (name == "fnDeviceOpen") {
            return {{"port"}};
        }
        if (name == "fnReadMode") {
            return {{nullptr, mode}};
        }
        if (name == "fnReadCode") {
            // The wait the scan hands over (devices/qr_scanner).
            return {{"code"}, {"length"}, {nullptr, 900}};
        }
        return {};
    }
    if (name == "fnDeviceOpen") {
        return {{"laser_name"}, {"error"}};
    }
    if (name == "fnDeviceClose") {
        return {{"error"}};
    }
    // The error buffer stands last in the printer's calls, and call() reads the printer's reply
    // from it under the key "error".
    return {{nullptr, 3}, {"brief"}, {"json"}, {"state"}, {"level"}, {"error"}};
}

// Expects a code point, not half of a surrogate pair; readReport() sees to that. For 0x20AC the
// three-byte branch gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A driver's UTF-16 report, read as the library reads it: up to its zero
// unit, at most platform::MaxDriverTextUnits units.
void readReport(const char* function, const DriverChar* report, Answer& answer) {
    if (report == nullptr) {
        answer.text = "null report";
        answer.findings.push_back(
            {Level::Fail, std::string(function) +
                              " returned a null pointer instead of its report " + "text (call " +
                              std::to_string(answer.call.number) + ")"});
        return;
    }
    std::string text;
    std::size_t units = 0;
    long loneSurrogate = -1;
    // The limit is tested before the unit is read, so a report without a zero is not followed past
    // MaxDriverTextUnits.
    while (units < platform::MaxDriverTextUnits && report[units] != 0) {
        const std::uint32_t unit = static_cast<std::uint16_t>(report[units]);
        // A high surrogate counts as half of a pair only if a low one follows within the limit;
        // the bound on units + 1 is tested before that unit is read.
        if (unit >= 0xD800 && unit < 0xDC00 && units + 1 < platform::MaxDriverTextUnits &&
            static_cast<std::uint16_t>(report[units + 1]) >= 0xDC00 &&
            static_cast<std::uint16_t>(report[units + 1]) < 0xE000) {
            const std::uint32_t low = static_cast<std::uint16_t>(report[units + 1]);
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            units += 2;
            continue;
        }
        if (unit >= 0xD800 && unit < 0xE000) {
            // Keeps the position of the first lone surrogate only, so a damaged text brings one
            // warning. The replacement character put in its place keeps the answer valid UTF-8.
            loneSurrogate = loneSurrogate < 0 ? static_cast<long>(units) : loneSurrogate;
            appendUtf8(text, 0xFFFD);
        } else {
            appendUtf8(text, unit);
        }
        ++units;
    }
    const std::string call = " (call " + std::to_string(answer.call.number) + ")";
    if (units >= platform::MaxDriverTextUnits) {
        // A fixed text in place of what was read: the units up to the limit may be stray memory
        // that differs from call to call, and answers are compared between runs.
        answer.text = "unterminated report";
        answer.findings.push_back(
            {Level::Fail, std::string(function) + "'s report text has no terminating zero within " +
                              std::to_string(platform::MaxDriverTextUnits) + " UTF-16 units" +
                              call});
        return;
    }
    if (loneSurrogate >= 0) {
        answer.findings.push_back(
            {Level::Warn,
             std::string(function) +
                 "'s report text is not well-formed UTF-16: a lone surrogate at unit " +
                 std::to_string(loneSurrogate) + call});
    }
    // An empty report is the driver's word for success. The prefix keeps a report that itself
    // reads "ok" apart from that.
    answer.text = text.empty() ? "ok" : "report: " + text;
}

// The text a buffer holds up to its first zero byte; unterminated when it
// has none.
std::string bufferText(const GuardedBuffer& buffer, bool& terminated) {
    // The search ends at the buffer's size, so a buffer the driver filled to its last byte is not
    // read beyond it.
    const char* end = static_cast<const char*>(std::memchr(buffer.data(), 0, buffer.size()));
    terminated = end != nullptr;
    return std::string(buffer.data(), terminated ? end - buffer.data() : buffer.size());
}

}  // namespace

const char* levelName(Level level) {
    switch (level) {
        case Level::Pass:
            return "pass";
        case Level::Warn:
            return "warn";
        case Level::Fail:
            return "fail";
        // NotRun leaves the switch for the "n/a" below, the name that levelOf() in the parent
        // turns back into NotRun.
        case Level::NotRun:
            break;
    }
    return "n/a";
}

// Ranks NotRun below Pass, then Warn, then Fail, so a check that was partly not run still shows
// what its other findings say. Warn against NotRun gives Warn.
Level worse(Level a, Level b) {
    const auto rank = [](Level level) {
        switch (level) {
            case Level::NotRun:
                return 0;
            case Level::Pass:
                return 1;
            case Level::Warn:
                return 2;
            case Level::Fail:
                break;
        }
        return 3;
    };
    return rank(a) >= rank(b) ? a : b;
}

struct DeviceScript::Buffers {
    std::map<std::string, std::unique_ptr<GuardedBuffer>> byRole;

    GuardedBuffer& operator[](const std::string& role) {
        // Made on first use and then kept, so a buffer has the same address in every call of this
        // script. The role must be a key of Roles: nothing else gets a buffer to return.
        std::unique_ptr<GuardedBuffer>& buffer = byRole[role];
        if (!buffer) {
            for (const Role& known : Roles) {
                if (role == known.key) {
                    buffer = std::make_unique<GuardedBuffer>(known.size);
                }
            }
        }
        return *buffer;
    }
};

DeviceScript::DeviceScript(DriverUnderTest& driver)
    : driver_(driver), buffers_(std::make_unique<Buffers>()) {}

// Defined here and not in the header because unique_ptr needs the complete Buffers type to delete
// it.
DeviceScript::~DeviceScript() = default;

// Keeps the order of the steps. A function the driver does not export drops out here, so run() is
// not asked to call it.
std::vector<Step> DeviceScript::present(std::vector<Step> steps) const {
    std::vector<Step> kept;
    for (const Step& step : steps) {
        if (driver_.has(step.function)) {
            kept.push_back(step);
        }
    }
    return kept;
}

std::vector<Step> DeviceScript::openSteps() const {
    if (&driver_.driver() == &contract::BillPrinter) {
        return {};
    }
    return present({{"fnDeviceOpen"}});
}

std::vector<Step> DeviceScript::workSteps() const {
    const contract::Driver& driver = driver_.driver();
    if (&driver == &contract::BillPrinter) {
        std::vector<Step> steps;
        // The bill printer's functions stand by themselves, so the work is all that the contract
        // lists, in the contract's order.
        for (const contract::Function& function : driver.functions) {
            steps.push_back({function.name});
        }
        return present(steps);
    }
    if (&driver == &contract::IdCardReader) {
        return present({{"fnIDCardRead"}});
    }
    if (&driver == &contract::QrCodeScanner) {
        // Read mode on before every attempt, as the scan does.
        if (!driver_.has("fnReadCode")) {
            // Switching the read mode without a read would be no work, so the whole list is empty
            // and not just the one step.
            return {};
        }
        return present({{"fnReadMode", QRCodeScanner::ReadModeOn}, {"fnReadCode"}});
    }
    return present({{"fnGetPrinterStatus"}});
}

std::vector<Step> DeviceScript::closeSteps() const {
    const contract::Driver& driver = driver_.driver();
    if (&driver == &contract::BillPrinter) {
        return {};
    }
    if (&driver == &contract::QrCodeScanner) {
        // Undoes the work in reverse: read mode off while the device is still open, then the
        // close.
        return present({{"fnReadMode", QRCodeScanner::ReadModeOff}, {"fnDeviceClose"}});
    }
    return present({{"fnDeviceClose"}});
}

bool DeviceScript::reads() const {
    const contract::Driver& driver = driver_.driver();
    return (&driver == &contract::IdCardReader || &driver == &contract::QrCodeScanner) && canWork();
}

std::vector<std::string> DeviceScript::missing() const {
    std::vector<std::string> names;
    for (const FunctionShape& shape : driver_.shapes()) {
        // Counts only functions marked as called; others may be absent without being listed.
        if (shape.called && !driver_.has(shape.name)) {
            names.push_back(shape.name);
        }
    }
    return names;
}

Answer DeviceScript::call(const Step& step) {
    const FunctionShape& shape = driver_.shape(step.function);
    const ArgumentList list = argumentsOf(driver_.driver(), step.function, step.mode);
    std::vector<std::uintptr_t> words;
    for (const Argument& argument : list) {
        if (argument.role == nullptr) {
            // Going through 32 bits fills the upper half of a 64-bit word with zeros: -1 becomes
            // 0xFFFFFFFF and is not sign-extended.
            words.push_back(
                static_cast<std::uintptr_t>(static_cast<std::uint32_t>(argument.value)));
            continue;
        }
        GuardedBuffer& buffer = (*buffers_)[argument.role];
        // Wipes what the previous call left, so an answer cannot rest on old contents and repeated
        // calls start alike.
        buffer.clear();
        for (const Role& role : Roles) {
            if (role.text != nullptr && std::strcmp(role.key, argument.role) == 0) {
                // Copies the characters without their zero; the cleared byte behind them, for
                // which the role's size leaves room, ends the text.
                std::memcpy(buffer.data(), role.text, std::strlen(role.text));
            }
        }
        words.push_back(reinterpret_cast<std::uintptr_t>(buffer.data()));
    }
    Answer answer;
    answer.function = step.function;
    answer.call = driver_.call(step.function, words);
    const std::string call = " (call " + std::to_string(answer.call.number) + ")";
    for (const Argument& argument : list) {
        if (argument.role == nullptr) {
            continue;
        }
        GuardedBuffer& buffer = (*buffers_)[argument.role];
        // Done right after the call and before the buffers are read below, so an overrun is
        // charged to this call, and the guard is set again for the next one.
        const Overrun overrun = buffer.rearm();
        if (overrun.bytes == 0) {
            continue;
        }
        const char* description = "";
        for (const Role& role : Roles) {
            description =
                std::strcmp(role.key, argument.role) == 0 ? role.description : description;
        }
        answer.findings.push_back(
            {Level::Fail, std::string(step.function) + (overrun.written ? " wrote " : " read ") +
                              std::to_string(overrun.bytes) + " bytes past the end of its " +
                              std::to_string(buffer.size()) + "-byte " + description + call});
    }
    if (shape.reply == Reply::Status) {
        // Read as a signed 32-bit number, so a word of 0xFFFFFFFF shows as "status -1". A status
        // is not judged here, and none of the checks below apply to it.
        answer.text = "status " + std::to_string(static_cast<std::int32_t>(answer.call.value));
        return answer;
    }
    if (shape.reply == Reply::TextReport) {
        readReport(step.function, reinterpret_cast<const DriverChar*>(answer.call.value), answer);
    } else {
        // The laser printer's: the error buffer, its last argument.
        bool terminated = false;
        // The printer's reply is not in the returned value but in this buffer: an empty text is
        // success, anything else is the report.
        const std::string text = bufferText((*buffers_)["error"], terminated);
        if (!terminated) {
            answer.findings.push_back(
                {Level::Fail, std::string(step.function) + " left no zero byte in its " +
                                  std::to_string(DeviceLibrary::ErrorBufferSize) +
                                  "-byte error buffer" + call});
        }
        answer.text = text.empty() ? "ok" : "report: " + text;
    }
    // The output buffers mean something only after a success, so after a report they are not
    // examined.
    if (answer.text != "ok") {
        return answer;
    }
    const std::string name = step.function;
    if (name == "fnIDCardRead") {
        for (int i = 1; i <= 9; ++i) {
            bool terminated = false;
            const std::string role = "text" + std::to_string(i);
            (void)bufferText((*buffers_)[role], terminated);
            // Only a warning: a full buffer stays within its size, but whoever reads it as a
            // zero-terminated text finds no end in it.
            if (!terminated) {
                answer.findings.push_back(
                    {Level::Warn, "fnIDCardRead filled its " +
                                      std::to_string((*buffers_)[role].size()) + "-byte text " +
                                      std::to_string(i) + " buffer without a zero byte" + call});
            }
        }
    } else if (name == "fnReadCode") {
        std::int32_t length = 0;
        // Copied out byte by byte, so the buffer's address need not be aligned for an int32.
        std::memcpy(&length, (*buffers_)["length"].data(), sizeof length);
        const auto most = static_cast<std::int32_t>(QRCodeScanner::ReadBufferSize);
        // Zero and the full buffer size are both accepted; a negative length or one above the size
        // would lead a reader outside the buffer.
        if (length < 0 || length > most) {
            answer.findings.push_back(
                {Level::Fail, "fnReadCode reported a length of " + std::to_string(length) +
                                  " for its " + std::to_string(most) + "-byte read buffer" + call});
        }
    } else if (name == "fnGetPrinterStatus") {
        for (const char* role : {"brief", "json"}) {
            bool terminated = false;
            (void)bufferText((*buffers_)[role], terminated);
            if (!terminated) {
                answer.findings.push_back(
                    {Level::Warn, "fnGetPrinterStatus filled its " +
                                      std::to_string((*buffers_)[role].size()) + "-byte " + role +
                                      " buffer without a zero byte" + call});
            }
        }
    }
    return answer;
}

// Makes all the steps whatever the answers say, so a failed open is still followed by the work and
// the close in the callers, and the number of calls does not depend on the driver's replies.
std::vector<Answer> DeviceScript::run(const std::vector<Step>& steps) {
    std::vector<Answer> answers;
    for (const Step& step : steps) {
        answers.push_back(call(step));
    }
    return answers;
}

std::string answerTexts(const std::vector<Answer>& answers) {
    std::string text;
    for (const Answer& answer : answers) {
        // Joins as "name: text; name: text" in call order. Call numbers and times are left out
        // because they differ between runs that answered alike.
        text += (text.empty() ? "" : "; ") + answer.function + ": " + answer.text;
    }
    return text;
}

}  // namespace kiosk::certify
