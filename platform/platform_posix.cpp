// Linux implementation of the platform interface.

#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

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

// The user's default locale as a locale object. It is made once and only ever
// installed for the converting thread (uselocale), so a conversion on one
// thread never changes what another thread sees.
locale_t userLocale() {
    // Freed with the library's statics, so that unloading the library
    // leaves nothing behind.
    struct UserLocale {
        UserLocale() {
            handle = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
            if (handle == static_cast<locale_t>(0)) {
                handle = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
            }
        }
        ~UserLocale() {
            if (handle != static_cast<locale_t>(0)) {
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

std::string executablePath() {
    char buffer[PATH_MAX + 1] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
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

std::uint64_t currentThreadId() {
    return static_cast<std::uint64_t>(syscall(SYS_gettid));
}

std::tm localTime(std::time_t t) {
    std::tm result{};
    localtime_r(&t, &result);
    return result;
}

std::string toMultibyte(const DriverChar* text) {
    std::size_t units = 0;
    while (text[units] != 0) {
        ++units;
    }
    const std::size_t limit = 2 * units;
    std::string result;
    ThreadLocaleScope scope(userLocale());
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (std::size_t i = 0; i < units; ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        const std::size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(code), &state);
        if (length == static_cast<std::size_t>(-1) || result.size() + length > limit) {
            break;
        }
        result.append(bytes, length);
    }
    return result;
}

int runProgram(const std::vector<std::string>& arguments, const std::string& outputPath) {
    if (arguments.empty()) {
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output >= 0) {
            dup2(output, 1);
            dup2(output, 2);
            ::close(output);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool outputIsTerminal() {
    return isatty(1) != 0;
}

void onInterrupt(void (*handler)()) {
    static void (*installed)() = nullptr;
    installed = handler;
    struct sigaction action {};
    action.sa_handler = [](int) {
        if (installed != nullptr) {
            installed();
        }
    };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void setEnvironment(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
}

}  // namespace tavrel::platform
