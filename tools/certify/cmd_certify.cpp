// kioskctl certify DEVICE [--driver PATH] [--out FILE] [--json] [--calls N]:
// runs a driver through the contract, each check in a child process of its
// own (kioskctl itself, started with the hidden --run-check CHECK), so that
// a crash, a hang or a corrupted stack is observed here, not suffered.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/driver_contract.h"
#include "platform/host_platform.h"
#include "platform/platform.h"
#include "tools/certify/certificate.h"
#include "tools/certify/certify_platform.h"
#include "tools/certify/child_checks.h"
#include "tools/certify/sha256.h"
#include "tools/cli/commands.h"
#include "tools/doctor/binary_header.h"
#include "tools/doctor/library_version.h"
#include "tools/exports/host_library.h"

namespace kiosk {

namespace {

namespace contract = tavrel::contract;
namespace platform = tavrel::platform;
namespace fs = std::filesystem;
using namespace certify;

// A child that outlives this has lost its own watchdog: a check's calls at
// the time a read allows each, with room to spare. The timing check makes
// up to five calls a round, calls rounds.
int childSeconds(const std::string& check, int calls) {
    // With the default 200 calls the timing check gets 300 + 5 * 200 = 1300 s. The cap at 100000
    // rounds holds the limit at 500300 s and keeps the multiplication from overflowing an int for
    // a huge --calls.
    return check == "timing" ? 300 + 5 * std::min(calls, 100000) : 600;
}

const char* titleOf(const std::string& id) {
    if (id == "file") {
        return "the file: architecture, exports, imports";
    }
    if (id == "convention") {
        return "calling convention";
    }
    if (id == "answers") {
        return "answers and buffers";
    }
    if (id == "timing") {
        return "timing";
    }
    if (id == "threads") {
        return "threads";
    }
    if (id == "cycles") {
        return "cycles and leaks";
    }
    // What is left is "stop". An id added to ChildChecks without a case here would get this title
    // too.
    return "after a stop";
}

Level levelOf(const std::string& name) {
    if (name == "pass") {
        return Level::Pass;
    }
    if (name == "warn") {
        return Level::Warn;
    }
    if (name == "fail") {
        return Level::Fail;
    }
    // "n/a" ends here, and so does a name that is not known. The names must stay those that
    // levelName() writes in the child.
    return Level::NotRun;
}

void add(CheckReport& check, Level level, const std::string& text) {
    check.findings.push_back({level, text});
    // The first finding sets the level outright, in place of the NotRun a check starts with; later
    // ones can only make it worse. Pass, warn, pass ends as warn.
    check.level = check.findings.size() == 1 ? level : worse(check.level, level);
}

// The file's bytes as every file of the kiosk is read: only a regular file
// (a FIFO at the driver's path would hold certify forever); empty when it
// cannot be read.
std::string readAll(const std::string& path) {
    std::string bytes;
    if (!platform::readFileBytes(path, bytes)) {
        // An empty report has neither a done nor a fault line, so readChild() then makes the check
        // fail by the way the child ended.
        bytes.clear();
    }
    return bytes;
}

// What a child's report says, added to check; false when the driver did
// not load (why says so).
bool readChild(const std::string& output, const ChildEnd& end, int seconds, CheckReport& check,
               std::vector<Timing>& timings, std::string& why) {
    bool done = false;
    bool fault = false;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Parsing without exceptions: text that is no JSON gives a discarded value, which is no
        // object and is skipped below. The driver shares the child's standard output, so such
        // lines are to be expected.
        const nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
        if (!value.is_object()) {
            continue;  // the driver's own output
        }
        if (value.contains("unloadable")) {
            why = value["unloadable"].get<std::string>();
            // Leaves at once: without a loaded driver there is no check to judge, and the missing
            // done line must not add a second failure.
            return false;
        }
        if (value.contains("done")) {
            done = true;
        } else if (value.contains("level") && value.contains("text")) {
            add(check, levelOf(value["level"].get<std::string>()),
                value["text"].get<std::string>());
        } else if (value.contains("timing") && value["timing"].is_object()) {
            const nlohmann::json& t = value["timing"];
            // The defaults also fix the types read: 0LL an integer, 0.0 a floating-point number. A
            // field that is absent becomes an empty name or zero.
            timings.push_back({t.value("function", ""), t.value("calls", 0LL), t.value("p50", 0.0),
                               t.value("p99", 0.0), t.value("max", 0.0)});
        } else if (value.value("fault", "") == "crash") {
            fault = true;
            add(check, Level::Fail,
                "crashed in " + value.value("during", "?") + ": " + value.value("what", "?"));
        } else if (value.value("fault", "") == "stuck") {
            fault = true;
            add(check, Level::Fail,
                value.value("during", "?") + " did not return within " +
                    std::to_string(StuckSeconds) + " s (stuck)");
        }
    }
    // A crash or a stuck call ends the child before its done line, and its fault line has already
    // added the failure. Only when both are missing is the end of the process itself the finding.
    if (!done && !fault) {
        add(check, Level::Fail,
            end.finished
                ? "the driver's process ended (" + end.how + ") before the check did"
                : "the check did not end within " + std::to_string(seconds) + " s and was stopped");
    }
    return true;
}

std::string localTimeText() {
    const std::tm local = platform::localTime(platform::currentTime());
    // The format gives 19 characters and a zero for a four-digit year, well within 32.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Runs one check in a child process of its own, or marks it not run when
// the driver cannot be run; runnable and why say so for the next.
void runCheck(CheckReport& check, const contract::Driver& driver, const std::string& path,
              int calls, const std::string& scratch, std::vector<Timing>& timings, bool& runnable,
              std::string& why) {
    std::error_code error;
    if (!runnable) {
        // The file check may already hold the reason it failed; then that stands and no "not run"
        // is added to it.
        if (check.findings.empty()) {
            add(check, Level::NotRun, "not run: the driver could not be run");
        }
        return;
    }
    // The process id in scratch and the check's id keep the files of parallel runs and of
    // different checks apart, such as "kioskctl-certify-4711-timing.txt".
    const std::string output = scratch + "-" + check.id + ".txt";
    const int seconds = childSeconds(check.id, calls);
    // Starts this same program with the same device, path and number of calls. --run-check makes
    // runCertify() branch off into the one check instead of starting children again.
    const ChildEnd end = runChild({platform::executablePath(), "certify", driver.key, "--driver",
                                   path, "--calls", std::to_string(calls), "--run-check", check.id},
                                  output, seconds);
    const std::string report = readAll(output);
    fs::remove(fs::u8path(output), error);
    if (!end.started) {
        // If one child cannot be started, the checks after this one are marked not run instead of
        // being tried.
        runnable = false;
        why = "kioskctl could not start a process of its own";
        add(check, Level::Fail, why);
        return;
    }
    if (!readChild(report, end, seconds, check, timings, why)) {
        runnable = false;
        add(check, Level::Fail, "the driver " + why);
        // The finding above needs the whole phrase ("the driver does not load: ..."), the verdict
        // only the reason, so the 15 characters of the prefix are cut off for decide().
        why = why.rfind("does not load: ", 0) == 0 ? why.substr(15) : why;
    }
}

}  // namespace

int runCertify(const CommandLine& line) {
    if (line.operands.size() != 1) {
        throw UsageError("name one device: bill_printer, laser_printer, id_card or qr_scanner");
    }
    const contract::Driver* driver = nullptr;
    for (const contract::Driver* candidate : contract::Drivers) {
        driver = line.operands[0] == candidate->key ? candidate : driver;
    }
    if (driver == nullptr) {
        throw UsageError("unknown device '" + line.operands[0] +
                         "': one of bill_printer, laser_printer, id_card, qr_scanner");
    }
    const int calls = static_cast<int>(line.number("--calls", 200));
    if (calls < 1) {
        throw UsageError("--calls takes a number from 1");
    }
    std::string path =
        line.text("--driver", platform::executableFolder() +
                                  platform::nativePath(contract::windowsPath(driver->path)));
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::u8path(path), error);
    if (!error) {
        // An absolute path means the same file in the child, whatever its current folder.
        // Normalising works on the text alone, so "a/../b" becomes "b" without a look at the disk.
        // If fs::absolute() fails, the path stays as it was given.
        path = absolute.lexically_normal().u8string();
    }
    // Must come before anything is printed: in the child, standard output is the report that the
    // parent reads.
    if (line.has("--run-check")) {
        return runChildCheck(*driver, path, line.text("--run-check", ""), calls);
    }

    Certificate certificate;
    certificate.device = driver->key;
    certificate.deviceName = driver->device;
    certificate.driverPath = shownPath(path);
    certificate.machine = machineDescription();
    certificate.kioskctl = QUORBEL_VERSION;
    certificate.when = localTimeText();
    certificate.calls = calls;
    for (const char* id : ChildChecks) {
        certificate.checks.push_back({id, titleOf(id), Level::NotRun, {}});
    }
    // The first entry of ChildChecks must stay "file", since the findings on the header go to the
    // front check. The child that runs this check later adds to the same report.
    CheckReport& file = certificate.checks.front();
    bool runnable = true;
    std::string why;
    std::string bytes;
    if (!platform::readFileBytes(path, bytes)) {
        runnable = false;
        why = platform::pathExists(path) ? "the driver at " + path + " is no file that can be read"
                                         : "no driver file at " + path;
        add(file, Level::Fail, why);
    } else {
        certificate.size = bytes.size();
        certificate.sha256 = sha256Hex(bytes);
        const FileVersion version = fileVersionOf(bytes);
        certificate.version = version.version.empty() ? "none: " + version.fault : version.version;
        const BinaryKind kind = binaryKindOf(bytes, bytes.size());
        certificate.kind = describe(kind);
        // Holds the driver's kind against that of kioskctl's own executable, because the child
        // that is to load it is this program. An empty answer means nothing speaks against
        // loading.
        const std::string notLoadable =
            whyNotLoadable(kind, readBinaryKind(platform::executablePath()));
        if (!notLoadable.empty()) {
            runnable = false;
            why = "the file " + notLoadable;
            add(file, Level::Fail, why);
        } else {
            add(file, Level::Pass, "is a " + certificate.kind + ", as the kiosk needs");
        }
    }
    const std::string scratch =
        (fs::temp_directory_path(error) /
         fs::u8path("kioskctl-certify-" + std::to_string(platform::currentProcessId())))
            .u8string();
    // With --json, standard output carries the one JSON document at the end and no text lines.
    const bool lines = !line.has("--json");
    if (lines) {
        std::cout << headerText(certificate) << std::flush;
    }
    // runnable and why go by reference from check to check, so one that finds the driver cannot be
    // run settles it for those after it.
    for (CheckReport& check : certificate.checks) {
        runCheck(check, *driver, path, calls, scratch, certificate.timings, runnable, why);
        if (lines) {
            std::cout << checkText(check, certificate.timings) << std::flush;
        }
    }
    decide(certificate, runnable, why);

    if (line.has("--out")) {
        const std::string page = line.text("--out", "");
        const std::string html = certificatePage(certificate);
        platform::File out;
        bool written =
            out.open(page, platform::File::Mode::Replace) == platform::File::Opened::Yes &&
            out.write(html.data(), html.size());
        // close() stands first so that the file is closed even after a failed write. Its own
        // result counts as well, since data can still fail to reach the disk there.
        written = out.close() && written;
        if (!written) {
            // The checks ran; only their page is missing. Not a success,
            // whatever they found.
            std::cerr << "kioskctl certify: cannot write " << page << "\n";
            // Taking the larger status keeps a result that is already higher than Failed.
            certificate.exitStatus = std::max(certificate.exitStatus, Failed);
        }
    }
    if (lines) {
        std::cout << verdictText(certificate);
    } else {
        platform::binaryStandardOutput();
        // The findings can hold bytes that came from the driver. With the replace handler, invalid
        // UTF-8 becomes a replacement character, where the default handler would throw and lose
        // the whole report.
        std::cout << certificateJson(certificate)
                         .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << "\n";
    }
    return certificate.exitStatus;
}

}  // namespace kiosk
