/*
 * Runs chromium once through a generated shell script and gathers what it left in the folder.
 * openInBrowser builds the command, writes the script, waits for its status file, and only then
 * reads the exit code, DOM, error output and net log into a BrowserRun. Paths inside the script
 * are in native form, while the reads use the test's own form.
 */
#include "support/browser.h"

#include <nlohmann/json.hpp>

#include "support/test_support.h"

namespace qtest {

namespace {

// A time limit for one run of the browser: a page of this size opens in a
// second or two.
constexpr int BrowserSeconds = 60;

// Single quotes keep the shell from interpreting anything; a quote inside closes the string, adds
// an escaped one and reopens it, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The URLs in a net log that the page asked for: chromium's own requests
// (updates, time, accounts) carry no page as their isolation key.
std::vector<std::string> pageRequests(const std::string& netLog) {
    std::vector<std::string> urls;
    const nlohmann::json log = nlohmann::json::parse(netLog, nullptr, false);
    if (log.is_discarded() || !log.contains("events")) {
        // This entry keeps an unreadable log from looking like a page that made no requests.
        urls.push_back("(the net log could not be read)");
        return urls;
    }
    for (const nlohmann::json& event : log["events"]) {
        if (!event.contains("params") || !event["params"].is_object()) {
            continue;
        }
        const nlohmann::json& params = event["params"];
        const std::string url = params.value("url", std::string());
        const std::string key = params.value("network_isolation_key", std::string());
        const std::string initiator = params.value("initiator", std::string());
        // A page opened from a file has an opaque origin, which is serialized as "null".
        if (!url.empty() && (key.find("file://") != std::string::npos || initiator == "null")) {
            urls.push_back(url);
        }
    }
    return urls;
}

}  // namespace

std::string chromiumPath() {
    return QUORBEL_CHROMIUM;
}

BrowserRun openInBrowser(const std::string& page, const std::string& folder,
                         const std::string& screenshotPath) {
    BrowserRun run;
    // folder is joined without a separator, so it must end with one.
    const std::string profile = nativeUnixPath(folder + "chromium-profile");
    const std::string netLog = folder + "net-log.json";
    const std::string dom = folder + "dom.html";
    const std::string errors = folder + "chromium-errors.txt";
    const std::string status = folder + "chromium-status.txt";
    // timeout sends TERM after 60 s and KILL 5 s later if needed; its status is then 124, or 137
    // (128 + 9) after a KILL.
    std::string command = "timeout -k 5 " + std::to_string(BrowserSeconds) + " " +
                          quoted(chromiumPath()) +
                          // Root needs --no-sandbox; the rest keeps chromium's own
                          // traffic and first-run work out of the way.
                          " --headless --no-sandbox --disable-gpu --no-first-run"
                          " --disable-background-networking --disable-component-update"
                          " --disable-sync --disable-default-apps --disable-extensions"
                          " --hide-scrollbars --window-size=1024,900"
                          " --enable-logging=stderr --v=0 --user-data-dir=" +
                          quoted(profile) + " --log-net-log=" + quoted(nativeUnixPath(netLog));
    command += screenshotPath.empty() ? std::string(" --dump-dom")
                                      : " --screenshot=" + quoted(nativeUnixPath(screenshotPath));
    command += " " + quoted("file://" + nativeUnixPath(page));
    const std::string script = folder + "chromium.sh";
    // The status is written under another name and then renamed, so whoever polls for the file
    // never finds it half written.
    writeFile(script, "#!/bin/sh\n" + command + " >" + quoted(nativeUnixPath(dom)) + " 2>" +
                          quoted(nativeUnixPath(errors)) + " </dev/null\necho $? >" +
                          quoted(nativeUnixPath(status)) + ".part\nmv " +
                          quoted(nativeUnixPath(status)) + ".part " +
                          quoted(nativeUnixPath(status)) + "\n");
    // The 30 s on top of 60 leave timeout room to finish, up to 65 s, before the wait gives up.
    run.finished = runNativeScript(script, status, BrowserSeconds + 30);
    if (!run.finished) {
        run.errorOutput =
            "chromium did not end within " + std::to_string(BrowserSeconds + 30) + " s";
        return run;
    }
    // The leading 0 lets stoi accept an empty file as 0; it reads decimal, so "0124" is still 124.
    run.exitCode = std::stoi("0" + readFile(status));
    run.dom = readFile(dom);
    run.errorOutput = readFile(errors);
    for (const std::string& line : splitLines(run.errorOutput)) {
        if (line.find(":CONSOLE") != std::string::npos) {
            run.console.push_back(line);
        }
    }
    run.requests = pageRequests(readFile(netLog));
    // The exit status of timeout: 124 when the time limit ended chromium.
    run.finished = run.exitCode != 124 && run.exitCode != 137;
    return run;
}

}  // namespace qtest
