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

}  // namespace kiosk
