#include "platform/host_platform.h"
#include "support/browser.h"
#include "support/test_support.h"

namespace qtest {

std::string nativeUnixPath(const std::string& path) {
    return path;
}

bool runNativeScript(const std::string& script, const std::string& statusFile, int) {
    // The script bounds its own time (timeout).
    tavrel::platform::runProgram({"/bin/sh", script}, script + ".output");
    return fileExists(statusFile);
}

}  // namespace qtest
