#include "tools/replay/replay_folder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/driver_contract.h"
#include "platform/platform.h"
#include "record/recording.h"
#include "tools/cli/commands.h"
#include "tools/exports/host_library.h"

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

ReplayProgress::ReplayProgress(const fs::path& fresh)
    : folder_(fresh / "library" / "quorbel" / tavrel::record::FolderName) {}

bool ReplayProgress::update() {
    std::error_code failure;
    if (file_.empty()) {
        // The one recording there, once the replay's library has made it.
        for (auto entry = fs::directory_iterator(folder_, failure);
             !failure && entry != fs::directory_iterator(); entry.increment(failure)) {
            std::string stem;
            const std::string name = entry->path().filename().u8string();
            if (tavrel::record::isRecordingName(name, stem) &&
                name.find("_bak.") == std::string::npos) {
                file_ = entry->path();
            }
        }
        if (file_.empty()) {
            return false;
        }
    }
    const std::uintmax_t size = fs::file_size(file_, failure);
    if (failure) {
        return false;
    }
    bool changed = false;
    if (size < offset_) {
        // The file became the backup at a rotation: its rest is there, and
        // the file at this name starts afresh.
        fs::path backup = file_;
        backup.replace_filename(file_.stem().u8string() + "_bak.jsonl");
        changed = readFrom(backup);
        offset_ = 0;
        partial_.clear();
    }
    return readFrom(file_) || changed;
}

bool ReplayProgress::readFrom(const fs::path& file) {
    std::string added;
    if (!tavrel::platform::readFileBytes(file.u8string(), added, offset_) || added.empty()) {
        return false;
    }
    offset_ += added.size();
    partial_ += added;
    bool changed = false;
    for (std::size_t end = partial_.find('\n'); end != std::string::npos;
         end = partial_.find('\n')) {
        count(partial_.substr(0, end));
        partial_.erase(0, end + 1);
        changed = true;
    }
    return changed;
}

void ReplayProgress::count(const std::string& text) {
    const json line = json::parse(text, nullptr, false);
    if (!line.is_object() || !line.contains("kind") || !line["kind"].is_string()) {
        return;
    }
    const std::string kind = line["kind"].get<std::string>();
    const auto device = [&line] { return line.value("device", std::string()); };
    if (kind == "driver_start") {
        ++begun_[device()];
    } else if (kind == "driver") {
        ++ended_[device()];
    } else if (kind == "export_start" && line.contains("thread") &&
               line["thread"].is_number_unsigned()) {
        ++started_[line["thread"].get<unsigned long long>()];
    } else if (kind == "log") {
        ++logs_;
    }
}

std::size_t ReplayProgress::begun(const std::string& device) const {
    const auto found = begun_.find(device);
    return found != begun_.end() ? found->second : 0;
}

std::size_t ReplayProgress::ended(const std::string& device) const {
    const auto found = ended_.find(device);
    return found != ended_.end() ? found->second : 0;
}

std::size_t ReplayProgress::started(unsigned long long thread) const {
    const auto found = started_.find(thread);
    return found != started_.end() ? found->second : 0;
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
