// kioskctl record: switches the field recording of this kiosk on and off
// (the marker file library/quorbel/record.on, which the library checks at
// start-up) and tells what has been recorded.

#include <filesystem>
#include <iostream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "record/recording.h"
#include "tools/commands.h"
#include "tools/host_library.h"

namespace kiosk {

namespace {

std::string dataFolder() {
    return libraryBase().path + tavrel::platform::nativePath("library\\quorbel\\");
}

struct Recorded {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
};

Recorded recorded(const std::string& folder) {
    Recorded total;
    std::error_code failure;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::u8path(folder), failure)) {
        if (entry.is_regular_file(failure) && entry.path().extension() == ".jsonl") {
            ++total.files;
            total.bytes += entry.file_size(failure);
        }
    }
    return total;
}

bool readMarker(const std::string& path, std::string& content) {
    tavrel::platform::File file;
    if (file.open(path, tavrel::platform::File::Mode::Read) !=
        tavrel::platform::File::Opened::Yes) {
        return false;
    }
    char chunk[1024];
    long long count = 0;
    while ((count = file.read(chunk, sizeof chunk)) > 0) {
        content.append(chunk, static_cast<std::size_t>(count));
    }
    return true;
}

}  // namespace

int runRecord(const CommandLine& line) {
    if (line.operands.size() != 1) {
        throw UsageError(line.operands.empty() ? "start, stop or status?"
                                               : "unexpected argument '" + line.operands[1] + "'");
    }
    const std::string& action = line.operands[0];
    const std::string data = dataFolder();
    const std::string marker = data + tavrel::record::MarkerName;
    const std::string folder = data + tavrel::record::FolderName;
    if (action == "start") {
        tavrel::record::Options options;
        options.codes = line.has("--codes");
        std::string failure;
        if (!tavrel::platform::isFolder(data) ||
            tavrel::platform::replaceFile(marker, tavrel::record::markerContent(options),
                                          failure) != tavrel::platform::Replaced::Yes) {
            std::cerr << "kioskctl: can't write " << marker << (failure.empty() ? "" : ": ")
                      << failure << "\n";
            return 1;
        }
        std::cout << "recording on (QR codes " << (options.codes ? "in the clear" : "masked")
                  << "): each start of the library writes one file into " << folder << "\n";
        return 0;
    }
    if (action == "stop") {
        if (tavrel::platform::pathExists(marker) && !tavrel::platform::removeFile(marker)) {
            std::cerr << "kioskctl: can't remove " << marker << ": "
                      << tavrel::platform::lastFileError() << "\n";
            return 1;
        }
        std::cout << "recording off from the next start of the library; the recordings stay in "
                  << folder << "\n";
        return 0;
    }
    if (action == "status") {
        std::string content;
        const bool on = readMarker(marker, content);
        const tavrel::record::Options options = tavrel::record::parseMarker(content);
        const Recorded files = recorded(folder);
        if (line.has("--json")) {
            nlohmann::json status{{"on", on},
                                  {"marker", marker},
                                  {"folder", folder},
                                  {"files", files.files},
                                  {"bytes", files.bytes}};
            if (on) {
                status["codes"] = options.codes;
            }
            std::cout << status.dump(2) << "\n";
            return 0;
        }
        std::cout << "recording " << (on ? "on" : "off");
        if (on) {
            std::cout << " (QR codes " << (options.codes ? "in the clear" : "masked") << ")";
        }
        std::cout << "\n"
                  << files.files << " recording file(s), " << files.bytes << " bytes, in " << folder
                  << "\n";
        return 0;
    }
    throw UsageError("unexpected argument '" + action + "'");
}

}  // namespace kiosk
