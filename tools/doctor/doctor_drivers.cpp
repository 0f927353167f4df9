// The doctor's checks of the library file and the four driver libraries.

#include <string>
#include <system_error>
#include <vector>

#include "core/driver_contract.h"
#include "platform/platform.h"
#include "tools/doctor/binary_header.h"
#include "tools/doctor/doctor.h"
#include "tools/doctor/library_version.h"
#include "tools/exports/host_library.h"

namespace kiosk::doctor {

namespace {

namespace platform = tavrel::platform;
namespace contract = tavrel::contract;

// kioskctl is built like the kiosk application and the library: its own
// header says which libraries this kiosk can load.
const BinaryKind& hostKind() {
    static const BinaryKind kind = readBinaryKind(platform::executablePath());
    return kind;
}

// Adds the finding about the file's architecture; false when it cannot be
// loaded on that account.
bool checkArchitecture(const std::string& path, const std::string& subject, Findings& findings) {
    const BinaryKind kind = readBinaryKind(path);
    const std::string why = whyNotLoadable(kind, hostKind());
    if (!why.empty()) {
        findings.push_back({Level::Error, subject, why});
        return false;
    }
    if (hostKind().format == BinaryKind::Format::Unknown) {
        findings.push_back({Level::Warning, subject,
                            "is a " + describe(kind) +
                                "; kioskctl cannot read its own header to compare (" +
                                hostKind().fault + ")"});
        return true;
    }
    findings.push_back({Level::Ok, subject, "is a " + describe(kind) + ", as the kiosk needs"});
    return true;
}

std::string loadFailure(const platform::LastError& error) {
    std::string text = "does not load: system error " + std::to_string(error.number);
    if (!error.text.empty()) {
        text += " (" + error.text + ")";
    }
    return text;
}

void checkDriver(const std::string& folder, const contract::Driver& driver, Findings& findings) {
    const std::string subject = platform::nativePath(contract::windowsPath(driver.path));
    const std::string path = folder + subject;
    const std::string failure = openFailure(path);
    if (!failure.empty()) {
        findings.push_back({Level::Error, subject, failure});
        return;
    }
    if (!checkArchitecture(path, subject, findings)) {
        return;
    }
    const platform::ModuleHandle module = platform::loadLibrary(path);
    if (module == nullptr) {
        findings.push_back({Level::Error, subject, loadFailure(platform::lastError())});
        return;
    }
    std::string missing;
    for (const contract::Function& function : driver.functions) {
        if (platform::findFunction(module, function.name) == nullptr) {
            missing += (missing.empty() ? "" : ", ") + std::string(function.name);
        }
    }
    (void)platform::freeLibrary(module);
    const std::string count = std::to_string(driver.functions.size());
    if (missing.empty()) {
        findings.push_back({Level::Ok, subject, "loads and has all " + count + " functions"});
    } else {
        findings.push_back(
            {Level::Error, subject,
             "loads, but lacks " + missing + " (of the " + count + " functions the library uses)"});
    }
}

}  // namespace

std::string openFailure(const std::string& path) {
    platform::File file;
    switch (file.open(path, platform::File::Mode::Read)) {
        case platform::File::Opened::Yes:
            return {};
        case platform::File::Opened::Missing:
            return "missing";
        case platform::File::Opened::Failed:
            break;
    }
    const std::string said = platform::lastFileError();
    if (platform::isFolder(path)) {
        return "is a folder, not a file (" + path + ")";
    }
    return "cannot be opened: " + said + " (" + path + ")";
}

const char* levelName(Level level) {
    switch (level) {
        case Level::Ok:
            return "ok";
        case Level::Warning:
            return "warning";
        case Level::Error:
            break;
    }
    return "error";
}

void checkLibraryFile(const std::string& folder, Findings& findings) {
    const std::string subject = libraryFileName();
    const std::string failure = openFailure(folder + subject);
    if (!failure.empty()) {
        findings.push_back(
            {Level::Error, subject, failure + ": the kiosk application has no library to load"});
        return;
    }
    if (!checkArchitecture(folder + subject, subject, findings)) {
        return;
    }
    const FileVersion version = readFileVersion(folder + subject);
    if (version.version.empty()) {
        findings.push_back({Level::Warning, subject, "states no version: " + version.fault});
    } else {
        findings.push_back(
            {Level::Ok, subject, "version " + version.version + " (its " + version.source + ")"});
    }
}

void checkDrivers(const std::string& folder, Findings& findings) {
    // In the order the library loads them.
    for (const contract::Driver* driver : contract::Drivers) {
        checkDriver(folder, *driver, findings);
    }
}

}  // namespace kiosk::doctor
