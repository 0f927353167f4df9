#include "tools/replay_folder.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/driver_contract.h"
#include "platform/platform.h"
#include "record/recording.h"
#include "tools/commands.h"
#include "tools/host_library.h"

namespace kiosk {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A link to from at to where the file system has them (the fresh folder
// then costs no room), else a copy.
void linkOrCopy(const fs::path& from, const fs::path& to, std::error_code& failure) {
    fs::create_hard_link(from, to, failure);
    if (failure) {
        failure.clear();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, failure);
    }
}

// Whether the file at path is one of the simulated drivers (they all export
// SimReset), so that a replay never drives a kiosk's real devices.
bool isSimulatedDriver(const fs::path& path) {
    std::string bytes;
    return tavrel::platform::readFileBytes(path.u8string(), bytes) &&
           bytes.find("SimReset") != std::string::npos;
}

}  // namespace

bool writeBytes(const fs::path& path, const std::string& content, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    file.close();
    if (!file) {
        error = "can't write " + path.u8string();
        return false;
    }
    return true;
}

bool layOutReplayFolder(const fs::path& fresh, std::string& error) {
    // A replay folder left by an earlier run goes first, so that nothing of
    // it (its recording above all) is taken for this run's.
    std::error_code failure;
    fs::remove_all(fresh, failure);
    if (failure) {
        error = "can't remove the earlier replay " + fresh.u8string() + ": " + failure.message();
        return false;
    }
    fs::create_directories(fresh / "temp", failure);
    if (failure) {
        error = "can't make the replay folder " + fresh.u8string() + ": " + failure.message();
        return false;
    }
    const fs::path program = fs::u8path(programFolder());
    // A copy, not a link: a library that a read left inside a stuck driver
    // stays loaded (Linux keeps it to the process's end), and the loader
    // would hand that very instance to the next replay of the same file.
    // The file itself where the library's name is a link (libquorbel.so to
    // libquorbel.so.0 to the versioned file): a link to a link would name a
    // file the fresh folder lacks.
    const fs::path libraryFile = fs::canonical(program / libraryFileName(), failure);
    if (!failure) {
        fs::copy_file(libraryFile, fresh / libraryFileName(), fs::copy_options::overwrite_existing,
                      failure);
    }
    if (failure) {
        error = "can't copy the library beside kioskctl: " + failure.message();
        return false;
    }
    const fs::path library = program / "library";
    const fs::path data = library / "quorbel";
    for (const tavrel::contract::Driver* driver : tavrel::contract::Drivers) {
        const fs::path path =
            program /
            fs::u8path(tavrel::platform::nativePath(tavrel::contract::windowsPath(driver->path)));
        if (!isSimulatedDriver(path)) {
            error = path.u8string() +
                    " is not a simulated driver: replay on a desk, with the kioskctl of a "
                    "build's kiosk folder";
            return false;
        }
    }
    for (auto entry = fs::recursive_directory_iterator(library, failure);
         !failure && entry != fs::recursive_directory_iterator(); entry.increment(failure)) {
        const fs::path& path = entry->path();
        const bool ownData =
            path.parent_path() == data &&
            (path.filename() == tavrel::record::FolderName ||
             path.filename() == tavrel::record::MarkerName || path.extension() == ".ini" ||
             path.extension() == ".log" || path.extension() == ".tmp");
        if (ownData) {
            entry.disable_recursion_pending();
            continue;
        }
        const fs::path target = fresh / path.lexically_relative(program);
        if (entry->is_directory()) {
            fs::create_directories(target, failure);
        } else {
            linkOrCopy(path, target, failure);
        }
        if (failure) {
            // Reported as it is: the next step of the walk would clear it.
            error = "can't copy " + path.u8string() + " beside kioskctl: " + failure.message();
            return false;
        }
    }
    if (failure) {
        error = "can't read the drivers beside kioskctl: " + failure.message();
        return false;
    }
    return true;
}

// A folder that is not there yet holds nothing begun or ended: the walks'
// errors mean no more than that.
std::size_t ReplayProgress::begun() const {
    std::size_t count = 0;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(fresh_ / "sim_journal", failure)) {
        std::ifstream journal(entry.path());
        std::string line;
        while (std::getline(journal, line)) {
            count += !line.empty() && line[0] != '#' ? 1 : 0;
        }
    }
    return count;
}

std::size_t ReplayProgress::ended() const {
    std::size_t count = 0;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(
             fresh_ / "library" / "quorbel" / tavrel::record::FolderName, failure)) {
        std::ifstream recording(entry.path());
        std::string line;
        while (std::getline(recording, line)) {
            count += line.find("\"kind\":\"driver\"") != std::string::npos ? 1 : 0;
        }
    }
    return count;
}

bool readReplayRecording(const fs::path& fresh, Recording& recording, std::string& error) {
    const fs::path folder = fresh / "library" / "quorbel" / tavrel::record::FolderName;
    std::error_code failure;
    std::vector<fs::path> found;
    for (auto entry = fs::directory_iterator(folder, failure);
         !failure && entry != fs::directory_iterator(); entry.increment(failure)) {
        const std::string name = entry->path().filename().u8string();
        std::string stem;
        if (tavrel::record::isRecordingName(name, stem) &&
            name.find("_bak.") == std::string::npos) {
            found.push_back(entry->path());
        }
    }
    if (failure) {
        error =
            "can't read the replay's recordings in " + folder.u8string() + ": " + failure.message();
        return false;
    }
    if (found.size() != 1) {
        error = found.empty() ? "the replay left no recording in " + folder.u8string()
                              : "the replay left " + std::to_string(found.size()) +
                                    " recordings in " + folder.u8string() + ", not one";
        return false;
    }
    if (!readRecording(found[0].u8string(), recording, error)) {
        return false;
    }
    if (recording.header.value("pid", json()) != tavrel::platform::currentProcessId()) {
        error = found[0].u8string() + " is not this replay's recording";
        return false;
    }
    return true;
}

}  // namespace kiosk
