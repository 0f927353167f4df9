// Windows implementation of the host-only platform interface.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "platform/host_platform.h"
#include "platform/wide_text_win.h"

namespace tavrel::platform {

namespace {

// One argument quoted the way the runtime's command-line parser splits it.
std::string quoteArgument(const std::string& argument) {
    // An empty argument must be quoted too, or it would vanish from the command line.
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
        // Backslashes are special only before a quote. There, n of them become 2n + 1: a\"b has
        // one, so three are written before the quote, read back as one backslash and a literal
        // quote. Before any other character they stay as they are.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

}  // namespace

ProgramEnd runProgramWithin(const std::vector<std::string>& arguments,
                            const std::string& outputPath, int seconds) {
    ProgramEnd end;
    if (arguments.empty()) {
        return end;
    }
    std::string commandLine;
    for (const std::string& argument : arguments) {
        commandLine += (commandLine.empty() ? "" : " ") + quoteArgument(argument);
    }
    // The TRUE makes the output handle inheritable; without it the child could not use the handle
    // as its standard output.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE output =
        CreateFileW(wide(outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        return end;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    std::wstring wideCommandLine = wide(commandLine);
    // CreateProcessW may write into the command line, so it gets a mutable buffer of its own with
    // an explicit zero at the end.
    wideCommandLine.push_back(L'\0');
    const BOOL started = CreateProcessW(wide(arguments[0]).c_str(), &wideCommandLine[0], nullptr,
                                        nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The child holds its own inherited copy, so this one is closed whether or not the start
    // succeeded.
    CloseHandle(output);
    if (!started) {
        return end;
    }
    end.started = true;
    const DWORD waited = WaitForSingleObject(
        process.hProcess, seconds > 0 ? static_cast<DWORD>(seconds) * 1000u : INFINITE);
    if (waited == WAIT_OBJECT_0) {
        DWORD exitCode = 0;
        end.lost = !GetExitCodeProcess(process.hProcess, &exitCode);
        end.finished = !end.lost;
        end.exitCode = static_cast<int>(exitCode);
    } else {
        // TerminateProcess only requests the end, hence the second wait. A timeout leaves both
        // finished and lost false; any other result of the first wait sets lost.
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        end.lost = waited != WAIT_TIMEOUT;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return end;
}

int runProgram(const std::vector<std::string>& arguments, const std::string& outputPath) {
    const ProgramEnd end = runProgramWithin(arguments, outputPath, 0);
    return end.finished ? end.exitCode : -1;
}

void binaryStandardOutput() {
    // Text already buffered is flushed first, so that it still goes out under the old mode.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

bool outputIsTerminal() {
    DWORD mode = 0;
    // The query succeeds only for a console handle, so output sent to a file or a pipe gives
    // false.
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

namespace {

void (*interruptHandler)() = nullptr;

BOOL WINAPI consoleControl(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && interruptHandler != nullptr) {
        interruptHandler();
        // TRUE marks the event as handled, which keeps the default handler from ending the
        // process. Other events, such as closing the console, return FALSE and go on to the next
        // handler.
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
    // The C runtime takes name and value as one "name=value" text; an empty value removes the
    // variable.
    _wputenv(wide(std::string(name) + "=" + value).c_str());
}

void killThisProcess() {
    TerminateProcess(GetCurrentProcess(), 9);
    std::abort();  // not reached
}

std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** units = CommandLineToArgvW(GetCommandLineW(), &count);
    if (units == nullptr) {
        // If the command line cannot be split, argv serves as the fallback, in the system code
        // page.
        return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc)
                        : std::vector<std::string>();
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(utf8(units[i]));
    }
    // The array and its strings are one block, freed only after each argument has been copied as
    // UTF-8.
    LocalFree(units);
    return arguments;
}

std::string machineName() {
    wchar_t name[256] = {};
    DWORD size = sizeof name / sizeof name[0];
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) {
        return "";
    }
    // On success size no longer holds the buffer's capacity but the name's length without its
    // zero.
    return utf8(std::wstring(name, size));
}

}  // namespace tavrel::platform
