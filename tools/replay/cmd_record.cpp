// kioskctl record: switches the field recording of this kiosk on and off
// (the marker file library/quorbel/record.on, which the library checks at
// start-up) and tells what has been recorded.

#include <iostream>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "record/recording.h"
#include "tools/cli/commands.h"
#include "tools/exports/host_library.h"
#include "tools/replay/record_folder.h"

namespace kiosk {

// Only the marker file is changed here: start writes it with the chosen options, stop removes it,
// and status reads the folder's state through readRecordFolder and changes nothing. The marker is
// the whole link to the library, so neither start nor stop touches the recordings. A file that
// can't be written or removed gives exit code 1 and a message on stderr, while a wrong command
// line leaves as a UsageError for the caller to handle.
int runRecord(const CommandLine& line) {
    // With two or more operands the second is the one named: "start now" complains about 'now'.
    if (line.operands.size() != 1) {
        throw UsageError(line.operands.empty() ? "start, stop or status?"
                                               : "unexpected argument '" + line.operands[1] + "'");
    }
    const std::string& action = line.operands[0];
    const std::string data = kioskDataFolder();
    // No separator is added, so the folder's text or the name has to bring its own.
    const std::string marker = data + tavrel::record::MarkerName;
    const std::string folder = data + tavrel::record::FolderName;
    if (action == "start") {
        tavrel::record::Options options;
        options.codes = line.has("--codes");
        std::string failure;
        // The folder is tested first, so when it is missing nothing is written and failure stays
        // empty; the message then ends after the marker's path, without a colon.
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
        // A marker that isn't there counts as success, so a second stop also returns 0.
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
        const RecordFolder state = readRecordFolder(data);
        if (line.has("--json")) {
            nlohmann::json status{{"on", state.on},
                                  {"marker", marker},
                                  {"folder", folder},
                                  {"files", state.files},
                                  {"bytes", state.bytes},
                                  {"max_size", state.options.maxSize},
                                  {"folder_max_size", state.options.folderMaxSize},
                                  {"kept", keptText(state.options)}};
            // With recording off the "codes" key is left out, not set to false; a reader of the
            // JSON has to allow for that.
            if (state.on) {
                status["codes"] = state.options.codes;
            }
            std::cout << status.dump(2) << "\n";
            return 0;
        }
        std::cout << "recording " << (state.on ? "on" : "off");
        if (state.on) {
            std::cout << " (QR codes " << (state.options.codes ? "in the clear" : "masked") << ")";
        }
        std::cout << "\n"
                  << state.files << " recording file(s), " << state.bytes << " bytes, in " << folder
                  << "\nkept: " << keptText(state.options) << "\n";
        return 0;
    }
    // Reached by a single operand that is none of the three words, compared exactly: "Start" ends
    // here too.
    throw UsageError("unexpected argument '" + action + "'");
}

}  // namespace kiosk
