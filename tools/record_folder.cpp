/*
 * Gathers the marker's options and the number and total size of the recordings in the folder, and
 * words the limits that such options set.
 */
#include "tools/record_folder.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace kiosk {

RecordFolder readRecordFolder(const std::string& dataFolder) {
    RecordFolder state;
    state.marker = dataFolder + tavrel::record::MarkerName;
    state.folder = dataFolder + tavrel::record::FolderName;
    const std::string marker = tavrel::record::readMarker(dataFolder, state.on);
    state.options = tavrel::record::parseMarker(marker);
    std::error_code failure;
    // With failure passed, a folder that is missing or can't be opened gives an empty loop instead
    // of an exception, and nothing is counted.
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

// Names MB only where it divides evenly: 2097152 gives "2 MB (2097152 bytes)", 1500000 just
// "1500000 bytes".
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

}  // namespace kiosk
