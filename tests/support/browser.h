#pragma once

// Debian's chromium, headless, opening a page as the tests check it: the
// DOM after the page ran, its console messages, the network requests it made
// (from chromium's net log), and a screenshot. Each run has a profile of its
// own in the scratch folder and a time limit, so that a hung browser fails
// the test instead of holding it. Under Wine the test program starts the
// native chromium through a shell script, since Wine starts a Unix program
// without a handle to wait on: the script writes its exit status into a file
// that the test waits for.

#include <string>
#include <vector>

namespace qtest {

// chromium's path, found by the build; empty when it was not there.
std::string chromiumPath();

struct BrowserRun {
    bool finished = false;  // started and ended within its time limit
    int exitCode = -1;
    std::string dom;                    // with dumpDom
    std::vector<std::string> console;   // the page's console messages
    std::vector<std::string> requests;  // URLs the page asked the network for
    std::string errorOutput;            // chromium's, for a failure's message
};

// Opens page (a file) at 1024x900 (a kiosk's screen) in a fresh profile under folder (which
// receives the browser's files); with screenshotPath empty it dumps the DOM,
// else it writes a PNG screenshot there.
BrowserRun openInBrowser(const std::string& page, const std::string& folder,
                         const std::string& screenshotPath = std::string());

// Platform parts (browser_posix.cpp, browser_win.cpp): a test path as the
// native programs see it, and running a shell script natively until it
// writes statusFile or seconds pass.
std::string nativeUnixPath(const std::string& path);
bool runNativeScript(const std::string& script, const std::string& statusFile, int seconds);

}  // namespace qtest
