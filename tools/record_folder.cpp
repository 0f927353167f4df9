#include "tools/record_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace kiosk {

RecordFolder readRecordFolder(const std::string& dataFolder) {
    RecordFolder state;
    state.marker = dataFolder + tavrel::record::MarkerName;
    state.folder = dataFolder + tavrel::record::FolderName;
    tavrel::platform::File file;
    if (file.open(state.marker, tavrel::platform::File::Mode::Read) ==
        tavrel::platform::File::Opened::Yes) {
        state.on = true;
        std::string content;
        char chunk[1024];
        long long count = 0;
        while ((count = file.read(chunk, sizeof chunk)) > 0) {
            content.append(chunk, static_cast<std::size_t>(count));
        }
        state.options = tavrel::record::parseMarker(content);
    }
    std::error_code failure;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::u8path(state.folder), failure)) {
        if (entry.is_regular_file(failure) && entry.path().extension() == ".jsonl") {
            ++state.files;
            state.bytes += entry.file_size(failure);
        }
    }
    return state;
}

}  // namespace kiosk
