#pragma once

// The base folder: the kiosk folder in which the library finds its drivers,
// writes its settings, log and temp folder, and in which the simulated
// drivers find their scenario and journal. The library, the simulated
// drivers and kioskctl doctor all choose it here, so that they agree.
//
// The kiosk application sits in the kiosk folder, so the program's folder is
// the base. Hosts whose program lives elsewhere (an interpreter, a runtime:
// python, mono, java) load the library by its full path instead; for them,
// in this order:
//   1. QUORBEL_HOME, when it names a folder;
//   2. the library's own folder, when the program's folder has no "library"
//      folder but the library's folder has one;
//   3. the program's folder, "." when the program's path has no separator.
// A kiosk laid out as usual always takes rule 3 (its program's folder has
// "library"), unless QUORBEL_HOME says otherwise.
//
// Header only: the simulated drivers and kioskctl do not link the library's
// code, only the platform layer.

#include <string>

#include "platform/platform.h"

namespace tavrel {

enum class BaseRule { Home, LibraryFolder, ProgramFolder };

struct BaseFolder {
    std::string path;  // with its separator
    BaseRule rule = BaseRule::ProgramFolder;
};

// How the doctor names each rule.
inline const char* baseRuleName(BaseRule rule) {
    switch (rule) {
        case BaseRule::Home:
            return "QUORBEL_HOME";
        case BaseRule::LibraryFolder:
            return "the library's own folder";
        case BaseRule::ProgramFolder:
            break;
    }
    return "the program's folder";
}

// libraryFolder: the folder of the library file, with its separator.
inline BaseFolder chooseBaseFolder(const std::string& libraryFolder) {
    std::string home = platform::getEnvironment("QUORBEL_HOME");
    if (!home.empty() && platform::isFolder(home)) {
        if (home.back() != platform::pathSeparator()) {
            home += platform::pathSeparator();
        }
        return {home, BaseRule::Home};
    }
    const std::string program = platform::executableFolder();
    if (!platform::isFolder(program + "library") && platform::isFolder(libraryFolder + "library")) {
        return {libraryFolder, BaseRule::LibraryFolder};
    }
    return {program, BaseRule::ProgramFolder};
}

// The kiosk folder that a driver file sits in: the folder holding the
// nearest "library" folder above it (drivers live at library\...\NAME.dll);
// the driver's own folder when no folder above it is named library.
inline std::string kioskFolderOfDriver(const std::string& driverPath) {
    const char separator = platform::pathSeparator();
    const std::string marker = separator + std::string("library") + separator;
    const std::size_t found = driverPath.rfind(marker);
    return found == std::string::npos ? platform::folderOf(driverPath)
                                      : driverPath.substr(0, found + 1);
}

}  // namespace tavrel
