// Linux implementation of the platform interface.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <locale.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/code_page.h"
#include "platform/platform.h"

namespace tavrel::platform {

namespace {

// The last failed load or lookup on this thread, with dlerror()'s text, which
// clears itself when read and so is taken at once. Plain data on purpose: a
// thread_local with a destructor would keep the shared object from being
// unloaded at dlclose, and its shut-down would run only at process exit.
struct LoadError {
    unsigned long number;
    char text[512];
};
thread_local LoadError lastLoadError;

void rememberDlError() {
    const int number = errno;
    const char* text = dlerror();
    lastLoadError.number = static_cast<unsigned long>(number);
    std::snprintf(lastLoadError.text, sizeof lastLoadError.text, "%s", text != nullptr ? text : "");
}

// Threads of ours (Thread) that are running their entry now.
std::atomic<int> runningThreads{0};

// The user's default locale as a locale object. It is made once and only ever
// installed for the converting thread (uselocale), so a conversion on one
// thread never changes what another thread sees.
locale_t userLocale() {
    // Freed with the library's statics, so that unloading the library
    // leaves nothing behind; kept when a thread of ours still runs (a
    // process that exits while a driver call is stuck), whose driver call
    // may return and convert its report then.
    struct UserLocale {
        UserLocale() {
            handle = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
            if (handle == static_cast<locale_t>(0)) {
                handle = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
            }
        }
        ~UserLocale() {
            if (handle != static_cast<locale_t>(0) && runningThreads.load() == 0) {
                freelocale(handle);
            }
        }
        locale_t handle;
    };
    static const UserLocale locale;
    return locale.handle;
}

class ThreadLocaleScope {
  public:
    explicit ThreadLocaleScope(locale_t locale) : previous_(uselocale(locale)) {}
    ~ThreadLocaleScope() { uselocale(previous_); }
    ThreadLocaleScope(const ThreadLocaleScope&) = delete;
    ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

  private:
    locale_t previous_;
};

}  // namespace

ModuleHandle loadLibrary(const std::string& path) {
    errno = 0;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        rememberDlError();
        // dlopen often leaves errno clear; the file's own state is the best
        // number left: missing or unreadable (errno of access), else a file
        // that is not a loadable library.
        if (lastLoadError.number == 0) {
            lastLoadError.number =
                access(path.c_str(), R_OK) != 0 ? static_cast<unsigned long>(errno) : ENOEXEC;
        }
    }
    return module;
}

RawFunction findFunction(ModuleHandle module, const char* name) {
    dlerror();
    void* symbol = dlsym(module, name);
    if (symbol == nullptr) {
        rememberDlError();
        return nullptr;
    }
    return reinterpret_cast<RawFunction>(symbol);
}

bool freeLibrary(ModuleHandle module) {
    errno = 0;
    if (dlclose(module) != 0) {
        rememberDlError();
        return false;
    }
    return true;
}

LastError lastError() {
    return LastError{lastLoadError.number, lastLoadError.text};
}

std::string systemText(const std::string& path) {
    return path;
}

namespace {

// errno of the last failed file operation on this thread. Plain data, as
// lastLoadError.
thread_local int lastFileErrno = 0;

bool failed() {
    lastFileErrno = errno;
    return false;
}

}  // namespace

std::string lastFileError() {
    char text[256] = {};
    // The GNU strerror_r returns its text, which need not be in text.
    const char* message = strerror_r(lastFileErrno, text, sizeof text);
    return message != nullptr ? message : "";
}

bool renameFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 || failed();
}

bool removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || failed();
}

bool restrictToOwner(const std::string& path, bool folder) {
    return ::chmod(path.c_str(), folder ? 0700 : 0600) == 0 || failed();
}

bool rotateFile(const std::string& from, const std::string& to) {
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0) {
        return failed();
    }
    if (::unlink(to.c_str()) != 0 && errno != ENOENT) {
        return failed();
    }
    return ::rename(from.c_str(), to.c_str()) == 0 || failed();
}

bool pathExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool createFolders(const std::string& path, std::string& message) {
    try {
        std::error_code error;
        // The path form takes UTF-8 and hands the system its own form (UTF-16
        // on Windows), so any folder name works.
        std::filesystem::create_directories(std::filesystem::u8path(path), error);
        if (error) {
            message = error.message();
            return false;
        }
        return true;
    } catch (const std::exception& failure) {
        // A path that is not UTF-8, or no memory left.
        message = failure.what();
        return false;
    }
}

std::string longPathForm(const std::string& path) {
    return path;
}

std::string linkTarget(const std::string& path) {
    std::string current = path;
    // As many hops as the kernel follows itself.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current;
        }
        char buffer[PATH_MAX + 1] = {};
        const ssize_t length = ::readlink(current.c_str(), buffer, PATH_MAX);
        if (length <= 0) {
            return current;
        }
        const std::string next(buffer, static_cast<std::size_t>(length));
        const std::size_t cut = current.rfind('/');
        current =
            next[0] == '/' || cut == std::string::npos ? next : current.substr(0, cut + 1) + next;
    }
    return current;
}

bool isReadOnlyFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    // The mode bits count even for a process that may write anything.
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           (::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS));
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return names;
    }
    const int folderFd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        struct stat status {};
        // d_type is DT_UNKNOWN on some file systems: ask the entry itself.
        if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    return names;
}

File::Opened File::open(const std::string& path, Mode mode) {
    close();
    // Never waits in open(): a FIFO would hold a reader until some program
    // writes to it (and a writer until one reads), a device until it is
    // ready, and the library opens its files while the host's loader waits.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
        case Mode::Read:
            flags |= O_RDONLY;
            break;
        case Mode::Append:
            flags |= O_WRONLY | O_APPEND | O_CREAT;
            break;
        case Mode::Replace:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
    }
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        lastFileErrno = errno;
        return errno == ENOENT || errno == ENOTDIR ? Opened::Missing : Opened::Failed;
    }
    // Only a regular file is one: reading a FIFO, a device or a socket can
    // block or never end, and a folder holds no bytes.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        lastFileErrno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return Opened::Failed;
    }
    // Reads and writes of a regular file wait for the disk as they always do.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle_ = fd;
    return Opened::Yes;
}

bool File::close() {
    if (handle_ == Closed) {
        return true;
    }
    const int fd = static_cast<int>(handle_);
    handle_ = Closed;
    // The descriptor is gone even when close reports an error; never retry.
    return ::close(fd) == 0 || failed();
}

bool File::isRegular() const {
    struct stat status {};
    return ::fstat(static_cast<int>(handle_), &status) == 0 && S_ISREG(status.st_mode);
}

bool File::seek(std::int64_t offset) {
    return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0 ||
           failed();
}

std::int64_t File::size() const {
    // The end position, as a seek finds it: files that cannot seek to their
    // end (procfs) have no size, rather than the 0 that fstat reports.
    const int fd = static_cast<int>(handle_);
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    const off_t end = here < 0 ? -1 : ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        lastFileErrno = errno;
        return -1;
    }
    ::lseek(fd, here, SEEK_SET);
    return static_cast<std::int64_t>(end);
}

long long File::read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), data, size);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            lastFileErrno = errno;
            return -1;
        }
    }
}

bool File::write(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(static_cast<int>(handle_), data, size);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed();
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool File::syncToDisk() {
    return ::fsync(static_cast<int>(handle_)) == 0 || failed();
}

bool File::isFileAt(const std::string& path) const {
    struct stat mine {};
    struct stat named {};
    return ::fstat(static_cast<int>(handle_), &mine) == 0 && ::stat(path.c_str(), &named) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

std::uint64_t File::fileNumber() const {
    struct stat mine {};
    return ::fstat(static_cast<int>(handle_), &mine) == 0 ? static_cast<std::uint64_t>(mine.st_ino)
                                                          : 0;
}

File::Deletion File::deletion() const {
    struct stat status {};
    return ::fstat(static_cast<int>(handle_), &status) == 0 && status.st_nlink == 0
               ? Deletion::Deleted
               : Deletion::No;
}

bool File::tryLock() {
    int result = 0;
    do {
        result = ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 || failed();
}

bool File::lock() {
    int result = 0;
    do {
        result = ::flock(static_cast<int>(handle_), LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0 || failed();
}

void File::unlock() {
    ::flock(static_cast<int>(handle_), LOCK_UN);
}

void syncFolderOf(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    const std::string folder =
        cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool deletionWaitsForClose() {
    return false;
}

bool threadsMayAppendTogether() {
    return true;
}

const char* textLineEnd() {
    return "\n";
}

std::string executablePath() {
    char buffer[PATH_MAX + 1] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

std::string libraryPath() {
    // The object that holds this very function. The executable's own entry
    // has no name (dladdr would give argv[0], which need not be a path); a
    // shared object's name is the one it was loaded by, made absolute with
    // links resolved as /proc/self/exe has them, so that it holds when the
    // current directory changes.
    Dl_info info{};
    link_map* object = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&libraryPath), &info, reinterpret_cast<void**>(&object),
                RTLD_DL_LINKMAP) == 0 ||
        object == nullptr || object->l_name == nullptr || object->l_name[0] == '\0') {
        return executablePath();
    }
    char resolved[PATH_MAX + 1] = {};
    return realpath(object->l_name, resolved) != nullptr ? std::string(resolved)
                                                         : std::string(object->l_name);
}

char pathSeparator() {
    return '/';
}

std::string nativePath(std::string path) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

namespace {

// Shared by a thread and its Thread. drop tells who drops the reference on
// the library: the joiner (the thread ended first), or the thread itself
// (released before it ended); and who frees this: the joiner, the one that
// detaches it after it ended, or the thread itself when it was detached
// (Abandoned) before it ended.
enum : int { Running, Released, EndedHeld, Dropped, EndedReleased, Abandoned };
struct ThreadStart {
    Thread::Entry entry;
    void* argument;
    void* module;
    std::atomic<int> drop{Running};
};

// glibc's registration of a thread's exit functions (C++ thread_local
// destructors use it); weak, so that another C library simply keeps the
// reference.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* module);
extern "C" int __register_atfork(void (*prepare)(), void (*parent)(), void (*child)(),
                                 void* module);
extern "C" void* __dso_handle;
extern "C" int __cxa_thread_atexit_impl(void (*function)(void*), void* object, void* dsoSymbol)
    __attribute__((weak));

// Set when the process begins to exit (or the library to unload): a thread
// that ends then keeps its reference, since dropping it could unload the
// library under the exit's own shut-down of it.
std::atomic<bool> exiting{false};

void markExiting(void*) {
    exiting = true;
}

// A released thread lets go of the library as it ends without returning
// into it: dlclose is registered as one of the thread's exit functions, which
// the C library runs after the thread's start function has returned, from
// its own code. A host's dlclose that came meanwhile unloads the library
// then. (A host that calls exit() in the very moment this thread ends races
// it; the exit flag above makes that window a few instructions wide.)
void dropAtThreadExit(void* module) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer has finished with the thread when its exit functions
    // run, and would take the unload there (the drivers' destructors) for a
    // race: the reference is kept until the process ends, as elsewhere
    // without glibc.
    (void)module;
    return;
#endif
    if (module == nullptr || exiting.load() || __cxa_thread_atexit_impl == nullptr) {
        return;  // kept until the process ends
    }
    // dlclose's int result is ignored by the caller; the cast through a
    // function without arguments is the one the compiler accepts as meant.
    const auto close = reinterpret_cast<void (*)(void*)>(reinterpret_cast<void (*)()>(&::dlclose));
    // The C library's own symbol: its counter of pending exit functions is
    // raised, not this library's, which would keep it loaded.
    if (__cxa_thread_atexit_impl(close, module, reinterpret_cast<void*>(&::dlclose)) != 0) {
        return;  // no memory: kept
    }
}

void* runThread(void* start) {
    auto* what = static_cast<ThreadStart*>(start);
    void* const module = what->module;
    runningThreads.fetch_add(1);
    what->entry(what->argument);
    runningThreads.fetch_sub(1);
    int state = Running;
    if (what->drop.compare_exchange_strong(state, EndedHeld)) {
        return nullptr;  // the joiner drops the reference
    }
    if (state == Released && what->drop.compare_exchange_strong(state, EndedReleased)) {
        // Nobody joins it for the reference; what may go any time now.
        dropAtThreadExit(module);
        return nullptr;
    }
    // Abandoned: its Thread is gone (a process's end), and nobody else will
    // look at what.
    delete what;
    return nullptr;
}

// A reference on the shared object that holds this code; null when it is
// the program itself, which is never unloaded.
void* referenceOwnObject() {
    Dl_info info{};
    link_map* object = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&referenceOwnObject), &info,
                reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 ||
        object == nullptr || object->l_name == nullptr || object->l_name[0] == '\0') {
        return nullptr;
    }
    return dlopen(object->l_name, RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

bool Thread::start(Entry entry, void* argument) {
    if (started()) {
        return false;
    }
    // Registered once per load, after the library's own exit function, so
    // that it runs before it (exit functions run in reverse order), and as
    // this module's, so that it goes at dlclose (a plain atexit is not, under
    // the sanitizers' interceptors).
    static const int registered = __cxa_atexit(markExiting, nullptr, &__dso_handle);
    static_cast<void>(registered);
    void* const module = referenceOwnObject();
    auto* what = new (std::nothrow) ThreadStart{entry, argument, module};
    if (what == nullptr) {
        if (module != nullptr) {
            dlclose(module);
        }
        return false;
    }
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, runThread, what) != 0) {
        delete what;
        if (module != nullptr) {
            dlclose(module);
        }
        return false;
    }
    handle_ = reinterpret_cast<void*>(thread);
    shared_ = what;
    return true;
}

void Thread::join() {
    if (!started()) {
        return;
    }
    // A thread never waits for itself (an unload that the thread's own end
    // would bring about joins it): it is left to end.
    const pthread_t thread = reinterpret_cast<pthread_t>(handle_);
    if (pthread_equal(thread, pthread_self()) != 0) {
        pthread_detach(thread);
    } else {
        pthread_join(thread, nullptr);
    }
    handle_ = nullptr;
    auto* what = static_cast<ThreadStart*>(shared_);
    shared_ = nullptr;
    if (what->drop.load() == EndedHeld && what->module != nullptr) {
        // The caller runs in this library and holds it loaded itself (an
        // exported call), or is its unload, already under way.
        dlclose(what->module);
    }
    delete what;
}

void Thread::release() {
    if (!started()) {
        return;
    }
    auto* what = static_cast<ThreadStart*>(shared_);
    int expected = Running;
    if (!what->drop.compare_exchange_strong(expected, Released) && expected == EndedHeld) {
        // It has ended already: the caller (an exported call, which holds
        // the library itself) drops the reference.
        what->drop.store(Dropped);
        if (what->module != nullptr) {
            dlclose(what->module);
        }
    }
}

void Thread::detach() {
    if (!started()) {
        return;
    }
    pthread_detach(reinterpret_cast<pthread_t>(handle_));
    handle_ = nullptr;
    auto* what = static_cast<ThreadStart*>(shared_);
    shared_ = nullptr;
    // A thread that has ended shares nothing any more; one still running
    // frees it itself as it ends.
    const int state = what->drop.exchange(Abandoned);
    if (state != Running && state != Released) {
        delete what;
    }
}

namespace {

// The calling thread's id, 0 until asked. Plain data, as lastLoadError.
thread_local std::uint64_t cachedThreadId = 0;

// A fork's child starts with a copy of the forking thread's cache, which
// holds the parent's id.
void forgetThreadIdInChild() {
    cachedThreadId = 0;
}

const int forkHandler = ::pthread_atfork(nullptr, nullptr, forgetThreadIdInChild);

}  // namespace

void runInForkChild(void (*handler)()) {
    // As this module's (what pthread_atfork does), so that it goes at
    // dlclose whatever interceptors do with pthread_atfork.
    (void)__register_atfork(nullptr, nullptr, handler, &__dso_handle);
}

std::uint64_t currentThreadId() {
    static_cast<void>(forkHandler);
    if (cachedThreadId == 0) {
        cachedThreadId = static_cast<std::uint64_t>(syscall(SYS_gettid));
    }
    return cachedThreadId;
}

std::uint64_t currentProcessId() {
    return static_cast<std::uint64_t>(::getpid());
}

std::time_t currentTime() {
    return std::time(nullptr);
}

// time() reads the kernel's coarse calendar clock; its millisecond form is
// CLOCK_REALTIME_COARSE, so that the two agree on the second.
std::int64_t currentTimeMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool currentTimeIsCheap() {
    return true;
}

std::uint64_t tickMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

std::tm localTime(std::time_t t) {
    std::tm result{};
    localtime_r(&t, &result);
    return result;
}

bool fromLocalTime(const std::tm& local, std::time_t& t) {
    std::tm fields = local;
    fields.tm_isdst = -1;
    const std::time_t made = std::mktime(&fields);
    if (made == static_cast<std::time_t>(-1)) {
        return false;
    }
    t = made;
    return true;
}

namespace detail {

static_assert(MaxCharacterBytes >= MB_LEN_MAX, "room for any character of the C library");

std::size_t toUserCodePage(const DriverChar* units, std::size_t count,
                           char (&bytes)[MaxCharacterBytes]) {
    char32_t code = units[0];
    if (count == 2) {
        code = 0x10000 + ((code - 0xD800) << 10) + (units[1] - 0xDC00);
    }
    // The user's code pages are stateless, so each character starts afresh.
    ThreadLocaleScope scope(userLocale());
    std::mbstate_t state{};
    const std::size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(code), &state);
    return length == static_cast<std::size_t>(-1) ? 0 : length;
}

}  // namespace detail

std::string getEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace tavrel::platform
