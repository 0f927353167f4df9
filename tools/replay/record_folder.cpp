/*
 * Answers two questions about recordings on disk: what a kiosk's record folder holds, and which
 * files a given path stands for. Both walk a folder and let isRecordingName decide what counts, so
 * the rules for names stay in the recorder. Backups are treated differently: they count towards
 * the folder's files and bytes, but are left out of the list of recordings to read.
 */
#include "tools/replay/record_folder.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kiosk {

RecordFolder readRecordFolder(const std::string& dataFolder) {
    RecordFolder state;
    state.marker = dataFolder + tavrel::record::MarkerName;
    state.folder = dataFolder + tavrel::record::FolderName;
    const std::string marker = tavrel::record::readMarker(dataFolder, state.on);
    state.options = tavrel::record::parseMarker(marker);
    // A folder that is not there leaves the loop at its end instead of throwing, so files and
    // bytes stay 0.
    std::error_code failure;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::u8path(state.folder), failure)) {
        std::string stem;
        if (entry.is_regular_file(failure) &&
            tavrel::record::isRecordingName(entry.path().filename().u8string(), stem)) {
            ++state.files;
            state.bytes += entry.file_size(failure);
        }
    }
    return state;
}

namespace {

// 1048576 gives "1 MB (1048576 bytes)"; 1500000 is no whole number of MB and stays "1500000
// bytes", so nothing is rounded.
std::string sizeText(std::int64_t bytes) {
    const std::int64_t MB = 1024 * 1024;
    const std::string exact = std::to_string(bytes) + " bytes";
    return bytes % MB == 0 ? std::to_string(bytes / MB) + " MB (" + exact + ")" : exact;
}

}  // namespace

std::string keptText(const tavrel::record::Options& options) {
    return "at most " + sizeText(options.folderMaxSize) + " of recordings, each start's at most " +
           sizeText(options.maxSize) +
           "; the oldest that no running program writes are removed first";
}

bool recordingsAt(const std::string& path, std::vector<std::string>& files, std::string& error,
                  std::vector<std::string>* others) {
    namespace fs = std::filesystem;
    std::error_code failure;
    // A path that does not exist is no directory either: it comes back as the one file, and
    // reading it reports the error.
    if (!fs::is_directory(fs::u8path(path), failure)) {
        files = {path};
        return true;
    }
    for (auto entry = fs::directory_iterator(fs::u8path(path), failure);
         !failure && entry != fs::directory_iterator(); entry.increment(failure)) {
        const std::string name = entry->path().filename().u8string();
        std::string stem;
        // Kept apart from failure, which ends the loop: an entry whose kind can't be read is
        // passed over and the rest still listed.
        std::error_code kind;
        if (!entry->is_regular_file(kind)) {
            continue;
        }
        if (!tavrel::record::isRecordingName(name, stem)) {
            if (others != nullptr) {
                others->push_back(entry->path().u8string());
            }
        } else if (name.find("_bak.") == std::string::npos) {
            files.push_back(entry->path().u8string());
        }
    }
    if (failure) {
        error = "can't read the folder " + path + ": " + failure.message();
        return false;
    }
    // Names start with the start's date and time.
    std::sort(files.begin(), files.end());
    if (others != nullptr) {
        std::sort(others->begin(), others->end());
    }
    return true;
}

}  // namespace kiosk
