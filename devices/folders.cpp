#include "devices/folders.h"

#include "devices/base_folder.h"
#include "log/logger.h"
#include "platform/platform.h"

std::string moduleFolder() {
    // Chosen afresh each time: a few file attribute queries, far cheaper than
    // the calls that need it, and nothing to keep in step across reloads.
    return tavrel::chooseBaseFolder(tavrel::platform::folderOf(tavrel::platform::libraryPath()))
        .path;
}

std::string dataFolder(const std::string& libraryName) {
    return moduleFolder() + tavrel::platform::nativePath("library\\" + libraryName + "\\");
}

void createFolder(const std::string& path) {
    std::string message;
    if (!tavrel::platform::createFolders(path, message)) {
        tavrel::log::processLogger().writeError(
            "can't create dir " + tavrel::platform::systemText(path) + ", " + message);
    }
}
