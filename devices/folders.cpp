#include "devices/folders.h"

#include "log/logger.h"
#include "platform/platform.h"

std::string moduleFolder() {
    const std::string path = tavrel::platform::executablePath();
    const std::size_t cut = path.rfind(tavrel::platform::pathSeparator());
    if (cut == std::string::npos) {
        return tavrel::platform::nativePath(".\\");
    }
    return path.substr(0, cut + 1);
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
