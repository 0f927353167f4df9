// Windows implementation of the platform interface.

#include <windows.h>

#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

namespace tavrel::platform {

ModuleHandle loadLibrary(const std::string& path) {
    // The altered search path makes the loader look for the driver's own
    // dependencies in the driver's folder first.
    return reinterpret_cast<ModuleHandle>(
        LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

RawFunction findFunction(ModuleHandle module, const char* name) {
    return reinterpret_cast<RawFunction>(GetProcAddress(static_cast<HMODULE>(module), name));
}

bool freeLibrary(ModuleHandle module) {
    return FreeLibrary(static_cast<HMODULE>(module)) != 0;
}

LastError lastError() {
    return LastError{GetLastError(), {}};
}

std::string executablePath() {
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::string(buffer, length);
}

char pathSeparator() {
    return '\\';
}

std::string nativePath(std::string path) {
    return path;
}

std::uint64_t currentThreadId() {
    return GetCurrentThreadId();
}

std::tm localTime(std::time_t t) {
    std::tm result{};
    localtime_s(&result, &t);
    return result;
}

std::string toMultibyte(const DriverChar* text) {
    std::size_t units = 0;
    while (text[units] != 0) {
        ++units;
    }
    const std::size_t limit = 2 * units;
    const UINT codePage = GetACP();
    std::string result;
    for (std::size_t i = 0; i < units;) {
        // One character at a time, so that the text ends at the first one the
        // code page cannot represent instead of carrying a replacement mark.
        int width = 1;
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            width = 2;
        }
        char bytes[8];
        BOOL usedDefault = FALSE;
        const int length = WideCharToMultiByte(
            codePage, codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS, text + i, width, bytes,
            sizeof bytes, nullptr, codePage == CP_UTF8 ? nullptr : &usedDefault);
        if (length <= 0 || usedDefault ||
            result.size() + static_cast<std::size_t>(length) > limit) {
            break;
        }
        result.append(bytes, static_cast<std::size_t>(length));
        i += static_cast<std::size_t>(width);
    }
    return result;
}

namespace {

// One argument quoted the way the runtime's command-line parser splits it.
std::string quoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments, const std::string& outputPath) {
    if (arguments.empty()) {
        return -1;
    }
    std::string commandLine;
    for (const std::string& argument : arguments) {
        commandLine += (commandLine.empty() ? "" : " ") + quoteArgument(argument);
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE output =
        CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        return -1;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(arguments[0].c_str(), &commandLine[0], nullptr, nullptr,
                                        TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(output);
    if (!started) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}

bool outputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

namespace {

void (*interruptHandler)() = nullptr;

BOOL WINAPI consoleControl(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && interruptHandler != nullptr) {
        interruptHandler();
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void onInterrupt(void (*handler)()) {
    interruptHandler = handler;
    SetConsoleCtrlHandler(consoleControl, TRUE);
}

void setEnvironment(const char* name, const std::string& value) {
    const std::string assignment = std::string(name) + "=" + value;
    _putenv(assignment.c_str());
}

}  // namespace tavrel::platform
