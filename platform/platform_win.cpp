// Windows implementation of the platform interface.

#include <windows.h>
// After windows.h, which it needs.
#include <pthread.h>

#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <new>

#include "platform/code_page.h"
#include "platform/platform.h"
#include "platform/wide_text_win.h"

namespace tavrel::platform {

namespace {

std::string narrow(const wchar_t* text, std::size_t units, UINT codePage) {
    if (units == 0) {
        return {};
    }
    const int bytes = WideCharToMultiByte(codePage, 0, text, static_cast<int>(units), nullptr, 0,
                                          nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(codePage, 0, text, static_cast<int>(units), &result[0], bytes, nullptr,
                            nullptr);
    }
    return result;
}

}  // namespace

// Paths travel as UTF-8 and reach the system as UTF-16. Bytes that are not
// UTF-8 become U+FFFD, which no file name holds, so such a path fails to
// open instead of naming another file.
std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0],
                            units);
    }
    return result;
}

std::string utf8(const std::wstring& text) {
    return narrow(text.data(), text.size(), CP_UTF8);
}

namespace {

// Paths from this length on take the extended form: CreateDirectoryW's
// limit (MAX_PATH less room for an 8.3 file name); the other calls' limit is
// MAX_PATH itself.
constexpr std::size_t LongPathFrom = MAX_PATH - 12;
const wchar_t* const ExtendedPrefix = L"\\\\?\\";
const wchar_t* const ExtendedUncPrefix = L"\\\\?\\UNC\\";

bool isExtended(const std::wstring& units) {
    return units.compare(0, 4, ExtendedPrefix) == 0 || units.compare(0, 4, L"\\\\.\\") == 0;
}

// The full form of units, as the system makes it: "\\" separators, no "."
// or ".." folders. Empty when it cannot be made.
std::wstring fullPath(const std::wstring& units) {
    const DWORD needed = GetFullPathNameW(units.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(units.c_str(), needed, &full[0], nullptr);
    if (length == 0 || length >= needed) {
        return {};
    }
    full.resize(length);
    return full;
}

}  // namespace

// The extended form turns off the system's own making of a full path, so it
// is given one already made.
std::wstring systemPath(const std::string& path) {
    std::wstring units = wide(path);
    if (units.size() < LongPathFrom || isExtended(units)) {
        return units;
    }
    const std::wstring full = fullPath(units);
    if (full.size() < 3) {
        return units;
    }
    if (full.compare(0, 2, L"\\\\") == 0) {
        return ExtendedUncPrefix + full.substr(2);
    }
    return ExtendedPrefix + full;
}

std::string longPathForm(const std::string& path) {
    return utf8(systemPath(path));
}

namespace {

// GetLastError of the last failed file operation on this thread.
thread_local DWORD lastFileErrorNumber = 0;

bool failed() {
    lastFileErrorNumber = GetLastError();
    return false;
}

}  // namespace

std::string systemText(const std::string& path) {
    const std::wstring units = wide(path);
    return narrow(units.data(), units.size(), CP_ACP);
}

std::string lastFileError() {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, lastFileErrorNumber, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::size_t units = length;
    // The system's message ends with CR LF.
    while (units > 0 && (text[units - 1] == L'\r' || text[units - 1] == L'\n')) {
        --units;
    }
    std::string message =
        units > 0 ? narrow(text, units, CP_ACP) : "error " + std::to_string(lastFileErrorNumber);
    if (text != nullptr) {
        LocalFree(text);
    }
    return message;
}

bool renameFile(const std::string& from, const std::string& to) {
    return MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
           failed();
}

void syncFolderOf(const std::string&) {
    // MoveFileEx with MOVEFILE_WRITE_THROUGH has done it.
}

bool restrictToOwner(const std::string&, bool) {
    return true;  // the rights inherited from the folder stand
}

bool removeFile(const std::string& path) {
    return DeleteFileW(systemPath(path).c_str()) != 0 || failed();
}

bool rotateFile(const std::string& from, const std::string& to) {
    return MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0 ||
           failed();
}

bool pathExists(const std::string& path) {
    // A file that another program holds without sharing still has its
    // attributes.
    return GetFileAttributesW(systemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool createFolders(const std::string& path, std::string& message) {
    // Folder by folder from the root, each in the form the system takes at
    // its length, so that folders deeper than MAX_PATH are made too.
    std::wstring full = fullPath(wide(path));
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) {
        full.pop_back();
    }
    if (full.empty()) {
        failed();
        message = lastFileError();
        return false;
    }
    // The root: "C:\\", or "\\\\server\\share\\" whose share cannot be made.
    std::size_t from = 3;
    if (full.compare(0, 2, L"\\\\") == 0) {
        from = full.find(L'\\', 2);
        from = from == std::wstring::npos ? full.size() : full.find(L'\\', from + 1);
        from = from == std::wstring::npos ? full.size() : from + 1;
    }
    while (from <= full.size()) {
        std::size_t cut = full.find(L'\\', from);
        if (cut == std::wstring::npos) {
            cut = full.size();
        }
        const std::wstring named = systemPath(utf8(full.substr(0, cut)));
        if (cut > from && CreateDirectoryW(named.c_str(), nullptr) == 0 &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            failed();
            message = lastFileError();
            return false;
        }
        from = cut + 1;
    }
    if (!isFolder(path)) {
        failed();
        message = lastFileError();
        return false;
    }
    return true;
}

std::string linkTarget(const std::string& path) {
    return path;
}

bool isReadOnlyFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::wstring pattern = systemPath(folder);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
        pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.push_back(utf8(found.cFileName));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

namespace {

HANDLE handleOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

File::Opened File::open(const std::string& path, Mode mode) {
    close();
    // Every handle of ours lets others read, write, rename and delete the
    // file, so that rotating a log or replacing a file works while someone
    // (another process of ours, a scanner, an editor) holds it.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
        case Mode::Read:
            break;
        case Mode::Append:
            // Append data only: the system puts every write at the end of the
            // file as it is then. Read access for the lock and the size.
            access = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
            disposition = OPEN_ALWAYS;
            break;
        case Mode::Replace:
            access = GENERIC_WRITE;
            share = 0;
            disposition = CREATE_ALWAYS;
            break;
    }
    const HANDLE handle = CreateFileW(systemPath(path).c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failed();
        return lastFileErrorNumber == ERROR_FILE_NOT_FOUND ||
                       lastFileErrorNumber == ERROR_PATH_NOT_FOUND
                   ? Opened::Missing
                   : Opened::Failed;
    }
    // Only a file on a disk is one: a pipe or a device (a console, a port)
    // can keep a read waiting for ever.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        lastFileErrorNumber = ERROR_INVALID_FUNCTION;
        return Opened::Failed;
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    return Opened::Yes;
}

bool File::close() {
    if (handle_ == Closed) {
        return true;
    }
    const HANDLE handle = handleOf(handle_);
    handle_ = Closed;
    return CloseHandle(handle) != 0 || failed();
}

bool File::isRegular() const {
    return GetFileType(handleOf(handle_)) == FILE_TYPE_DISK;
}

bool File::seek(std::int64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return SetFilePointerEx(handleOf(handle_), to, nullptr, FILE_BEGIN) != 0 || failed();
}

std::int64_t File::size() const {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handleOf(handle_), &size) == 0) {
        failed();
        return -1;
    }
    return static_cast<std::int64_t>(size.QuadPart);
}

long long File::read(char* data, std::size_t size) {
    DWORD got = 0;
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (ReadFile(handleOf(handle_), data, chunk, &got, nullptr) == 0) {
        failed();
        return -1;
    }
    return static_cast<long long>(got);
}

bool File::write(const char* data, std::size_t size) {
    while (size > 0) {
        DWORD put = 0;
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        if (WriteFile(handleOf(handle_), data, chunk, &put, nullptr) == 0 || put == 0) {
            return failed();
        }
        data += put;
        size -= put;
    }
    return true;
}

bool File::syncToDisk() {
    return FlushFileBuffers(handleOf(handle_)) != 0 || failed();
}

namespace {

// The file's index on its volume (FILE_INTERNAL_INFORMATION), asked of the
// file system alone. GetFileInformationByHandle gives it too, but asks the
// volume for its serial number as well, which costs Wine about 300 us: too
// much for a check made every few hundred log lines.
bool fileIndexOf(HANDLE file, LARGE_INTEGER& index) {
    using Query = LONG(WINAPI*)(HANDLE, void* status, void* info, ULONG size, int infoClass);
    constexpr int FileInternalInformation = 6;
    static const auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    if (query != nullptr) {
        // IO_STATUS_BLOCK: a status or pointer, and a count.
        struct {
            void* status;
            ULONG_PTR information;
        } io{};
        return query(file, &io, &index, sizeof index, FileInternalInformation) >= 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) == 0) {
        return false;
    }
    index.HighPart = static_cast<LONG>(info.nFileIndexHigh);
    index.LowPart = info.nFileIndexLow;
    return true;
}

}  // namespace

bool File::isFileAt(const std::string& path) const {
    // Both files are found through the log's path, so they are on one volume
    // (unless the folder was remounted in between): the index tells them
    // apart.
    LARGE_INTEGER mine{};
    if (!fileIndexOf(handleOf(handle_), mine)) {
        return false;
    }
    const HANDLE named = CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER theirs{};
    const bool known = fileIndexOf(named, theirs);
    CloseHandle(named);
    return known && mine.QuadPart == theirs.QuadPart;
}

std::uint64_t File::fileNumber() const {
    LARGE_INTEGER index{};
    return fileIndexOf(handleOf(handle_), index) ? static_cast<std::uint64_t>(index.QuadPart) : 0;
}

namespace {

// Windows locks byte ranges, and a locked range cannot be written by other
// handles: lock one byte far beyond any log's end instead of the file's data.
constexpr DWORD LockOffsetHigh = 0x7FFFFFFF;

}  // namespace

File::Deletion File::deletion() const {
    // FILE_STANDARD_INFORMATION: DeletePending tells a file that another
    // program deleted while this handle holds it; it goes when the last
    // handle closes, and no one can open its name until then.
    using Query = LONG(WINAPI*)(HANDLE, void* status, void* info, ULONG size, int infoClass);
    constexpr int FileStandardInformation = 5;
    static const auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    if (query == nullptr) {
        return Deletion::No;
    }
    struct {
        void* status;
        ULONG_PTR information;
    } io{};
    struct {
        LARGE_INTEGER allocationSize;
        LARGE_INTEGER endOfFile;
        ULONG numberOfLinks;
        BOOLEAN deletePending;
        BOOLEAN directory;
    } info{};
    if (query(handleOf(handle_), &io, &info, sizeof info, FileStandardInformation) < 0) {
        return Deletion::No;
    }
    if (info.deletePending != 0) {
        return Deletion::DeletePending;
    }
    return info.numberOfLinks == 0 ? Deletion::Deleted : Deletion::No;
}

bool File::tryLock() {
    OVERLAPPED where{};
    where.OffsetHigh = LockOffsetHigh;
    return LockFileEx(handleOf(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                      0, &where) != 0 ||
           failed();
}

bool File::lock() {
    OVERLAPPED where{};
    where.OffsetHigh = LockOffsetHigh;
    return LockFileEx(handleOf(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where) != 0 || failed();
}

void File::unlock() {
    OVERLAPPED where{};
    where.OffsetHigh = LockOffsetHigh;
    UnlockFileEx(handleOf(handle_), 0, 1, 0, &where);
}

bool deletionWaitsForClose() {
    return true;
}

bool threadsMayAppendTogether() {
    return false;
}

const char* textLineEnd() {
    return "\r\n";
}

ModuleHandle loadLibrary(const std::string& path) {
    // The altered search path makes the loader look for the driver's own
    // dependencies in the driver's folder first.
    return reinterpret_cast<ModuleHandle>(
        LoadLibraryExW(systemPath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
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

namespace {

// The file name of a loaded module (null: the executable), long paths too:
// the buffer grows until the name fits.
std::string moduleFileName(HMODULE module) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(module, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return utf8(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string executablePath() {
    return moduleFileName(nullptr);
}

std::string libraryPath() {
    // The module that holds this very function; the reference count stays as
    // it is, so nothing has to be released.
    HMODULE module = nullptr;
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&libraryPath), &module) == 0) {
        return {};
    }
    return moduleFileName(module);
}

char pathSeparator() {
    return '\\';
}

std::string nativePath(std::string path) {
    return path;
}

namespace {

struct ThreadStart {
    Thread::Entry entry;
    void* argument;
    HMODULE module;
};

DWORD WINAPI runThread(LPVOID start) {
    const ThreadStart what = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    what.entry(what.argument);
    // The reference goes with the thread: when the host has unloaded the
    // library meanwhile, the unload happens here, and no code of ours runs
    // on this thread after it.
    if (what.module != nullptr) {
        FreeLibraryAndExitThread(what.module, 0);
    }
    return 0;
}

}  // namespace

bool Thread::start(Entry entry, void* argument) {
    if (started()) {
        return false;
    }
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(&runThread), &module) == 0) {
        module = nullptr;
    }
    auto* what = new (std::nothrow) ThreadStart{entry, argument, module};
    if (what == nullptr) {
        if (module != nullptr) {
            FreeLibrary(module);
        }
        return false;
    }
    HANDLE thread = CreateThread(nullptr, 0, runThread, what, 0, nullptr);
    if (thread == nullptr) {
        delete what;
        if (module != nullptr) {
            FreeLibrary(module);
        }
        return false;
    }
    handle_ = thread;
    return true;
}

void Thread::join() {
    if (!started()) {
        return;
    }
    // Waited for only from an exported call, never where the loader lock
    // may be held: a thread in ExitThread waits for that lock. Waiting here
    // lets its reference go before the call returns, so that a FreeLibrary
    // right after a read unloads the library at once. A thread that would
    // wait for itself only lets go of its handle.
    if (GetThreadId(static_cast<HANDLE>(handle_)) != GetCurrentThreadId()) {
        WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
    }
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

void Thread::release() {
    // The thread drops its reference as it exits, whoever joins it.
}

void Thread::detach() {
    if (!started()) {
        return;
    }
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

void runInForkChild(void (*)()) {}

std::uint64_t currentThreadId() {
    return GetCurrentThreadId();
}

std::uint64_t currentProcessId() {
    return GetCurrentProcessId();
}

namespace {
// FILETIME counts 100 ns units since 1601.
constexpr std::uint64_t UnitsPerSecond = 10000000;
constexpr std::uint64_t From1601To1970 = 11644473600ULL * UnitsPerSecond;
}  // namespace

std::time_t currentTime() {
    // FILETIME counts 100 ns units from 1601; time_t seconds from 1970.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t units =
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<std::time_t>((units - From1601To1970) / UnitsPerSecond);
}

std::int64_t currentTimeMilliseconds() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t units =
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<std::int64_t>((units - From1601To1970) / (UnitsPerSecond / 1000));
}

bool currentTimeIsCheap() {
    return false;
}

std::uint64_t tickMilliseconds() {
    // Read from memory shared with the kernel: a few nanoseconds, where
    // GetSystemTimeAsFileTime costs Wine tens of them.
    return GetTickCount64();
}

std::tm localTime(std::time_t t) {
    std::tm result{};
    localtime_s(&result, &t);
    return result;
}

bool fromLocalTime(const std::tm& local, std::time_t& t) {
    // The system's own time zone rules (the kiosk's setting in the control
    // panel), not the C runtime's, which knows only the TZ variable.
    SYSTEMTIME fields{};
    fields.wYear = static_cast<WORD>(local.tm_year + 1900);
    fields.wMonth = static_cast<WORD>(local.tm_mon + 1);
    fields.wDay = static_cast<WORD>(local.tm_mday);
    fields.wHour = static_cast<WORD>(local.tm_hour);
    fields.wMinute = static_cast<WORD>(local.tm_min);
    fields.wSecond = static_cast<WORD>(local.tm_sec);
    SYSTEMTIME universal{};
    FILETIME file{};
    if (TzSpecificLocalTimeToSystemTime(nullptr, &fields, &universal) == 0 ||
        SystemTimeToFileTime(&universal, &file) == 0) {
        return false;
    }
    const std::uint64_t units =
        (static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    t = static_cast<std::time_t>((units - From1601To1970) / UnitsPerSecond);
    return true;
}

namespace detail {

std::size_t toUserCodePage(const DriverChar* units, std::size_t count,
                           char (&bytes)[MaxCharacterBytes]) {
    const UINT codePage = GetACP();
    // No best fit and no default character: a character the code page lacks
    // is reported, not replaced by a look-alike or a replacement mark.
    BOOL usedDefault = FALSE;
    const int length =
        WideCharToMultiByte(codePage, codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS, units,
                            static_cast<int>(count), bytes, static_cast<int>(sizeof bytes), nullptr,
                            codePage == CP_UTF8 ? nullptr : &usedDefault);
    return length <= 0 || usedDefault ? 0 : static_cast<std::size_t>(length);
}

}  // namespace detail

std::string getEnvironment(const char* name) {
    const wchar_t* value = _wgetenv(wide(name).c_str());
    return value != nullptr ? utf8(value) : "";
}

}  // namespace tavrel::platform

// What the statically linked C++ runtime of a DLL keeps when the DLL is
// unloaded, given back.
//
// Every module of ours carries its own copy of mingw-w64's threading runtime
// (winpthreads) and of libstdc++, so that it runs on a bare Windows. That
// copy of winpthreads takes a TLS index at its first use and never frees it,
// and libstdc++ keeps its emergency exception pool (about 19 KB) until the
// process ends. A host that loads and unloads the DLL, say once per patient,
// would lose an index and the pool at each cycle; Windows has 1,088 indexes a
// process, and when they are gone winpthreads aborts the process at the next
// load. So when one of our DLLs is unloaded while the process goes on, its
// last act gives both back. Programs, and DLLs at process exit, keep them:
// the system takes everything then.

// libstdc++'s release of what it keeps for the life of the process (the
// call that leak checkers make at exit).
namespace __gnu_cxx {
void __freeres() noexcept;
}

// winpthreads' record of a thread, which it stores in its TLS index for every
// thread that has used it: the one value that tells its index from others.
extern "C" void* __pth_gpointer_locked(pthread_t id);

namespace {

// Windows' TLS indexes: TLS_MINIMUM_AVAILABLE slots in the thread block and
// 1,024 more in its expansion.
constexpr DWORD TlsIndexCount = TLS_MINIMUM_AVAILABLE + 1024;

HMODULE ownModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ownModule), &module);
    return module;
}

bool processIsExiting() {
    using Query = BOOLEAN(WINAPI*)();
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto query = ntdll != nullptr ? reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
                                              GetProcAddress(ntdll, "RtlDllShutdownInProgress")))
                                        : nullptr;
    return query != nullptr && query() != FALSE;
}

// The index is found by its content: this module's winpthreads holds its
// record of the calling thread there (making it first if the thread is new
// to it), and no other index holds that address.
void freeThreadingIndex() {
    const void* own = __pth_gpointer_locked(pthread_self());
    if (own == nullptr) {
        return;
    }
    for (DWORD index = 0; index < TlsIndexCount; ++index) {
        if (TlsGetValue(index) == own) {
            TlsFree(index);
            return;
        }
    }
}

void releaseRuntime() {
    const HMODULE module = ownModule();
    if (module == nullptr || module == GetModuleHandleW(nullptr) || processIsExiting()) {
        return;
    }
    freeThreadingIndex();
    __gnu_cxx::__freeres();
}

// Registered before any static object of the module is made, so that it runs
// after all of them are destroyed: nothing of the module runs after it.
__attribute__((constructor(101))) void registerRuntimeRelease() {
    std::atexit(releaseRuntime);
}

}  // namespace
