#pragma once

// The small interface between the library and the operating system. Each
// platform implements it in one file (platform_win.cpp, platform_posix.cpp);
// what both can share with the standard library lives in platform_common.cpp.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/abi.h"

namespace tavrel::platform {

using ModuleHandle = void*;
// A bound driver entry point before it is given its real type.
using RawFunction = void (*)();

// The error of the last failed platform call on this thread: the number the
// system gives (GetLastError on Windows, errno elsewhere) and, where the
// system has one, its own message (dlerror text).
struct LastError {
    unsigned long number = 0;
    std::string text;
};

// Dynamic loading. loadLibrary searches the library's own folder first for
// the libraries it depends on. On failure it returns null and lastError()
// tells why.
ModuleHandle loadLibrary(const std::string& path);
RawFunction findFunction(ModuleHandle module, const char* name);
bool freeLibrary(ModuleHandle module);
LastError lastError();

// Full path of the process's main executable, empty when it cannot be found.
std::string executablePath();

// The folder separator, and a path written with "\\" turned into the
// platform's form, so that paths read the same in the code on every platform.
char pathSeparator();
std::string nativePath(std::string path);

// File system. createFolders makes the folder and its missing parents; an
// existing folder is no failure. On failure message holds the system's text.
bool createFolders(const std::string& path, std::string& message);
bool renameFile(const std::string& from, const std::string& to);
bool removeFile(const std::string& path);

// Numeric id of the calling thread, as the operating system numbers threads.
std::uint64_t currentThreadId();

// Broken-down local time of t, without touching shared static storage.
std::tm localTime(std::time_t t);

// UTF-16 text up to its zero unit, converted to the user's default multibyte
// code page without changing the process's locale. The result ends at the
// first character that cannot be converted, or when it would pass
// 2 x (number of units) bytes.
std::string toMultibyte(const DriverChar* text);

// Runs a program (arguments[0] is its path) and waits for it; its standard
// output and error go to outputPath. Returns the exit status, or -1 when the
// program could not be started.
int runProgram(const std::vector<std::string>& arguments, const std::string& outputPath);

// Console: whether standard output is a terminal, and a handler for the
// interrupt key (Ctrl-C). The handler may run in a signal handler or on a
// system thread: it must do no more than set an atomic flag.
bool outputIsTerminal();
void onInterrupt(void (*handler)());

// Process environment.
std::string getEnvironment(const char* name);
void setEnvironment(const char* name, const std::string& value);

}  // namespace tavrel::platform
