#include <windows.h>

#include <chrono>
#include <thread>

#include "support/browser.h"
#include "support/test_support.h"

namespace qtest {

namespace {

std::wstring wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], length);
    out.resize(out.size() - 1);
    return out;
}

}  // namespace

// Wine's own call (kernel32) gives the Unix name of a Windows path.
std::string nativeUnixPath(const std::string& path) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) {
        return path;  // not under Wine: the test fails on what chromium cannot find
    }
    char* name = unixName(wide(path).c_str());
    if (name == nullptr) {
        return path;
    }
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Wine runs a Unix program given to CreateProcess, but hands back no
// process handle for it: the script's status file tells when it is done.
bool runNativeScript(const std::string& script, const std::string& statusFile, int seconds) {
    std::wstring commandLine = wide("/bin/sh \"" + nativeUnixPath(script) + "\"");
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"/bin/sh", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    if (process.hThread != nullptr) {
        CloseHandle(process.hThread);
    }
    if (process.hProcess != nullptr) {
        WaitForSingleObject(process.hProcess, static_cast<DWORD>(seconds) * 1000);
        CloseHandle(process.hProcess);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!fileExists(statusFile) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return fileExists(statusFile);
}

}  // namespace qtest
