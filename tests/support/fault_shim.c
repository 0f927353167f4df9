/* Preloaded into a test host (LD_PRELOAD) to make the file and library
 * operations of the process fail the way a sick disk or a broken driver
 * does. Configured by the environment:
 *   QB_FAULT_OP      the kind of operation that fails: open, read, write,
 *                    fsync, rename, unlink, mkdir, dlopen, dlclose
 *   QB_FAULT_PATH    only operations on paths containing this text count
 *                    (for read, write and fsync: the path the file was
 *                    opened with; dlclose: the path it was loaded from);
 *                    empty: every operation of the kind counts
 *   QB_FAULT_ERRNO   the error number the failing call sets (EIO is 5)
 *   QB_FAULT_NTH     the first counted operation that fails (from 1); the
 *                    ones after it succeed again, as after a passing fault.
 *                    Unset: every counted operation fails
 *   QB_FAULT_TIMES   how many counted operations fail from the NTH on (1)
 *   QB_FAULT_AFTER   read and write without NTH: bytes that go through on
 *                    each file before it fails (0); a write that crosses
 *                    the limit is a short write of what still fits, as on a
 *                    disk that fills up in the middle of it
 *   QB_FAULT_COUNTS  a file that receives, at exit, one line "kind count"
 *                    per kind: the operations counted, so that a test can
 *                    make each of them fail in turn */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum Kind { Open, Read, Write, Fsync, Rename, Unlink, Mkdir, Dlopen, Dlclose, Kinds };
static const char* const kindNames[Kinds] = {"open",   "read",  "write",  "fsync",  "rename",
                                             "unlink", "mkdir", "dlopen", "dlclose"};

enum { MaxFd = 4096, MaxModules = 64 };

/* Per descriptor: whether its path matches, and the bytes passed so far. */
static char matching[MaxFd];
static long long passed[MaxFd];
/* Loaded modules whose path matches. */
static void* matchingModules[MaxModules];
static long long counted[Kinds];

static const char* setting(const char* name) {
    const char* value = getenv(name);
    return value != NULL ? value : "";
}

static int matches(const char* path) {
    const char* pattern = setting("QB_FAULT_PATH");
    return pattern[0] == '\0' || (path != NULL && strstr(path, pattern) != NULL);
}

static int isKind(enum Kind kind) {
    return strcmp(setting("QB_FAULT_OP"), kindNames[kind]) == 0;
}

/* Counts a matching operation of kind; whether it fails (errno set). */
static int fails(enum Kind kind, int matched) {
    if (!matched) {
        return 0;
    }
    const long long number = ++counted[kind];
    if (!isKind(kind)) {
        return 0;
    }
    const char* nth = setting("QB_FAULT_NTH");
    int failing = 1;
    if (nth[0] != '\0') {
        const long long first = atoll(nth);
        const long long times =
            setting("QB_FAULT_TIMES")[0] != '\0' ? atoll(setting("QB_FAULT_TIMES")) : 1;
        failing = number >= first && number < first + times;
    }
    if (failing) {
        errno = atoi(setting("QB_FAULT_ERRNO"));
    }
    return failing;
}

static int fdMatches(int fd) {
    return fd >= 0 && fd < MaxFd && matching[fd];
}

static void track(int fd, const char* path) {
    if (fd >= 0 && fd < MaxFd) {
        matching[fd] = (char)(path != NULL && matches(path));
        passed[fd] = 0;
    }
}

/* How many of count bytes go through on fd for a read or write of kind; -1
 * with errno set when none. */
static ssize_t allowance(enum Kind kind, int fd, size_t count) {
    if (setting("QB_FAULT_NTH")[0] != '\0' || setting("QB_FAULT_AFTER")[0] == '\0') {
        return fails(kind, fdMatches(fd)) ? -1 : (ssize_t)count;
    }
    (void)fails(kind, fdMatches(fd));
    if (!fdMatches(fd) || !isKind(kind)) {
        return (ssize_t)count;
    }
    const long long left = atoll(setting("QB_FAULT_AFTER")) - passed[fd];
    if (left <= 0) {
        errno = atoi(setting("QB_FAULT_ERRNO"));
        return -1;
    }
    return (ssize_t)((long long)count < left ? (long long)count : left);
}

#define NEXT(name, type)     \
    static type real = NULL; \
    if (real == NULL)        \
    real = (type)dlsym(RTLD_NEXT, name)

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);

static mode_t modeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

/* The opening calls, each passed on to the real one of its name. */
#define OPENER(name)                                  \
    int name(const char* path, int flags, ...) {      \
        NEXT(#name, OpenFn);                          \
        va_list arguments;                            \
        va_start(arguments, flags);                   \
        const mode_t mode = modeOf(flags, arguments); \
        va_end(arguments);                            \
        if (fails(Open, matches(path))) {             \
            return -1;                                \
        }                                             \
        const int fd = real(path, flags, mode);       \
        track(fd, path);                              \
        return fd;                                    \
    }

OPENER(open)
OPENER(open64)

int openat(int folder, const char* path, int flags, ...) {
    NEXT("openat", OpenAtFn);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (fails(Open, matches(path))) {
        return -1;
    }
    const int fd = real(folder, path, flags, mode);
    track(fd, path);
    return fd;
}

typedef int (*CloseFn)(int);

int close(int fd) {
    NEXT("close", CloseFn);
    /* Its number goes to the next file opened, which may not be a target. */
    track(fd, NULL);
    return real(fd);
}

typedef ssize_t (*ReadFn)(int, void*, size_t);
typedef ssize_t (*WriteFn)(int, const void*, size_t);

ssize_t read(int fd, void* data, size_t count) {
    NEXT("read", ReadFn);
    const ssize_t allowed = allowance(Read, fd, count);
    if (allowed < 0) {
        return -1;
    }
    const ssize_t got = real(fd, data, (size_t)allowed);
    if (got > 0 && fd >= 0 && fd < MaxFd) {
        passed[fd] += got;
    }
    return got;
}

ssize_t write(int fd, const void* data, size_t count) {
    NEXT("write", WriteFn);
    const ssize_t allowed = allowance(Write, fd, count);
    if (allowed < 0) {
        return -1;
    }
    const ssize_t put = real(fd, data, (size_t)allowed);
    if (put > 0 && fd >= 0 && fd < MaxFd) {
        passed[fd] += put;
    }
    return put;
}

typedef int (*FdFn)(int);

int fsync(int fd) {
    NEXT("fsync", FdFn);
    return fails(Fsync, fdMatches(fd)) ? -1 : real(fd);
}

typedef int (*RenameFn)(const char*, const char*);
typedef int (*PathFn)(const char*);
typedef int (*MkdirFn)(const char*, mode_t);

int rename(const char* from, const char* to) {
    NEXT("rename", RenameFn);
    return fails(Rename, matches(from) || matches(to)) ? -1 : real(from, to);
}

int unlink(const char* path) {
    NEXT("unlink", PathFn);
    return fails(Unlink, matches(path)) ? -1 : real(path);
}

int mkdir(const char* path, mode_t mode) {
    NEXT("mkdir", MkdirFn);
    return fails(Mkdir, matches(path)) ? -1 : real(path, mode);
}

typedef void* (*DlopenFn)(const char*, int);
typedef int (*DlcloseFn)(void*);

void* dlopen(const char* path, int flags) {
    NEXT("dlopen", DlopenFn);
    if (fails(Dlopen, path != NULL && matches(path))) {
        return NULL;
    }
    void* module = real(path, flags);
    if (module != NULL && path != NULL && matches(path)) {
        for (int i = 0; i < MaxModules; ++i) {
            if (matchingModules[i] == NULL || matchingModules[i] == module) {
                matchingModules[i] = module;
                break;
            }
        }
    }
    return module;
}

int dlclose(void* module) {
    NEXT("dlclose", DlcloseFn);
    int matched = 0;
    for (int i = 0; i < MaxModules; ++i) {
        matched = matched || (matchingModules[i] != NULL && matchingModules[i] == module);
    }
    return fails(Dlclose, matched) ? -1 : real(module);
}

__attribute__((destructor)) static void reportCounts(void) {
    const char* path = setting("QB_FAULT_COUNTS");
    if (path[0] == '\0') {
        return;
    }
    FILE* out = fopen(path, "w");
    if (out == NULL) {
        return;
    }
    for (int kind = 0; kind < Kinds; ++kind) {
        fprintf(out, "%s %lld\n", kindNames[kind], counted[kind]);
    }
    fclose(out);
}
