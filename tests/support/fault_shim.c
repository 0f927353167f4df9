/* Preloaded into a test host (LD_PRELOAD) to make the file operations on
 * chosen paths fail the way a sick disk does. Configured by the environment:
 *   QB_FAULT_PATH   the fault hits files whose path contains this text
 *   QB_FAULT_OP     "read" or "write"
 *   QB_FAULT_ERRNO  the error number the failing call sets (EIO is 5)
 *   QB_FAULT_AFTER  bytes that go through on each file before it fails (0)
 * A write that crosses the limit is a short write of what still fits, as on
 * a disk that fills up in the middle of it. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum { MaxFd = 4096 };

static long long passed[MaxFd];
static char hit[MaxFd];

static const char* setting(const char* name) {
    const char* value = getenv(name);
    return value != NULL ? value : "";
}

static int targets(const char* path) {
    const char* pattern = setting("QB_FAULT_PATH");
    return pattern[0] != '\0' && path != NULL && strstr(path, pattern) != NULL;
}

static int isOp(const char* op) {
    return strcmp(setting("QB_FAULT_OP"), op) == 0;
}

static void track(int fd, const char* path) {
    if (fd >= 0 && fd < MaxFd) {
        hit[fd] = (char)targets(path);
        passed[fd] = 0;
    }
}

/* How many of count bytes go through on fd; -1 with errno set when none. */
static ssize_t allowance(int fd, size_t count, const char* op) {
    if (fd < 0 || fd >= MaxFd || !hit[fd] || !isOp(op)) {
        return (ssize_t)count;
    }
    const long long limit = atoll(setting("QB_FAULT_AFTER"));
    const long long left = limit - passed[fd];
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
    const ssize_t allowed = allowance(fd, count, "read");
    if (allowed < 0) {
        return -1;
    }
    const ssize_t got = real(fd, data, (size_t)allowed);
    if (got > 0 && fd < MaxFd) {
        passed[fd] += got;
    }
    return got;
}

ssize_t write(int fd, const void* data, size_t count) {
    NEXT("write", WriteFn);
    const ssize_t allowed = allowance(fd, count, "write");
    if (allowed < 0) {
        return -1;
    }
    const ssize_t put = real(fd, data, (size_t)allowed);
    if (put > 0 && fd < MaxFd) {
        passed[fd] += put;
    }
    return put;
}
