#pragma once

// The small interface between the library and the operating system. Each
// platform implements it in one file (platform_win.cpp, platform_posix.cpp);
// what both can share lives in platform_common.cpp. What only hosts and
// tests need is in platform/host_platform.h, outside the library.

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
[[nodiscard]] bool freeLibrary(ModuleHandle module);
LastError lastError();

// Full path of the process's main executable, empty when it cannot be found.
std::string executablePath();
// The folder of the process's main executable, with its separator: the
// folder of executablePath(), "." and the separator when it has none.
std::string executableFolder();
// Full path of the file whose code this is: the shared library (or driver)
// that the platform layer is linked into, or the executable itself. Hosts
// such as interpreters load the library from a folder of its own; this is
// where it was loaded from. Empty when it cannot be found.
std::string libraryPath();

// The folder separator, and a path written with "\\" turned into the
// platform's form, so that paths read the same in the code on every platform.
char pathSeparator();
std::string nativePath(std::string path);
// The folder of a file's path, with its separator; "." and the separator
// when the path has none.
std::string folderOf(const std::string& path);

// Paths. Every path that goes into or comes out of this interface is UTF-8
// (on Linux: bytes, unchanged); Windows hands them to the system as UTF-16,
// so any folder name Windows allows works. systemText turns a path into the
// system's multibyte code page for the texts that are in it (log lines,
// error texts); a character the code page lacks becomes "?". On Linux it is
// the path itself.
std::string systemText(const std::string& path);

// The form in which the file calls hand path to the system, UTF-8: on
// Windows a path from MAX_PATH characters on (CreateDirectoryW's limit, a
// little lower, included) takes the extended "\\\\?\\" form, made full, with
// "\\" separators and no "." or ".." folders; a shorter one, and any path
// elsewhere, is itself.
std::string longPathForm(const std::string& path);

// File system. createFolders makes the folder and its missing parents; an
// existing folder is no failure. On failure message holds the system's text.
[[nodiscard]] bool createFolders(const std::string& path, std::string& message);
// Moves from to to, replacing to in one step when it exists: when the move
// fails, both files are as they were. Windows writes the move through to the
// disk before it returns.
[[nodiscard]] bool renameFile(const std::string& from, const std::string& to);
// Moves the log from to its backup to, replacing the backup, without making
// the move durable. Where a program can hold a file from moving (Windows) the
// replacement is one step, so that the backup stays while the log cannot
// move. Elsewhere the old backup is removed first: ext4 writes a file that is
// renamed over another out to the disk at once (its guard for programs that
// replace a file without flushing it), which would cost each rotation tens of
// milliseconds. When from is missing, nothing changes.
[[nodiscard]] bool rotateFile(const std::string& from, const std::string& to);
[[nodiscard]] bool removeFile(const std::string& path);
// Leaves a file or folder readable and writable by its owner only (POSIX
// modes 0600 and 0700). On Windows it keeps the rights it inherits from its
// folder, and this does nothing.
[[nodiscard]] bool restrictToOwner(const std::string& path, bool folder);
// Whether anything (a file, a folder) exists at path, whether or not it can
// be opened.
bool pathExists(const std::string& path);
// Whether path names a folder (a link to one counts).
bool isFolder(const std::string& path);
// The file that path names in the end: its symbolic links followed, each
// relative one from the folder of its link; path itself when it is no link
// (and on Windows, whose programs do not leave links for files).
std::string linkTarget(const std::string& path);
// Whether a file exists at path that may not be written: its read-only mode
// or attribute, or a system that refuses this process the writing.
bool isReadOnlyFile(const std::string& path);
// The names of the files in folder (not its subfolders, not "." or ".."),
// in no particular order; none when it cannot be read.
std::vector<std::string> filesIn(const std::string& folder);

// The system's text for the error number of the last failed file operation
// on this thread (File, renameFile, removeFile, replaceFile).
std::string lastFileError();

// One open file, closed by its destructor. Only moved, never copied.
class File {
  public:
    enum class Mode {
        // Reading; other programs may read, write, rename and delete it.
        Read,
        // Appending, created when missing: every write goes to the end of the
        // file as it is then, even when other processes append too; other
        // programs may read, write, rename and delete it while it is open.
        Append,
        // Writing a new content, created or truncated; nobody else may open it.
        Replace,
    };
    enum class Opened { Yes, Missing, Failed };

    File() = default;
    ~File() { close(); }
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Missing: neither the file nor (for Append, Replace) its folder exists.
    // Failed also for anything that is not a regular file (a folder, a FIFO,
    // a device, a socket): it is never read or written, as its reads could
    // wait for ever. The open itself never waits for another program (a
    // FIFO's other end), so every file the library and kioskctl use goes
    // through here.
    [[nodiscard]] Opened open(const std::string& path, Mode mode);
    bool isOpen() const { return handle_ != Closed; }
    // False when the system reported an error (a write it could not finish);
    // the handle is released either way. Callers that drop a handle they are
    // done with need not look; replaceFile does.
    bool close();

    bool isRegular() const;
    // Size in bytes, -1 when it cannot be found.
    std::int64_t size() const;
    // Up to size bytes from the current position: the number read, 0 at the
    // end of the file, -1 on failure.
    long long read(char* data, std::size_t size);
    // read() again and again until size bytes, the end of the file or a
    // failure: the number read; failed, when given, tells a failure from
    // the end.
    std::size_t readUpTo(char* data, std::size_t size, bool* failed = nullptr);
    // Moves the position to offset bytes from the start; false on failure.
    [[nodiscard]] bool seek(std::int64_t offset);
    // All of data, in one system call unless the system takes less; false
    // when any of it could not be written.
    [[nodiscard]] bool write(const char* data, std::size_t size);
    // Makes what was written durable on the disk.
    [[nodiscard]] bool syncToDisk();
    // Whether path names this very file (not one that took its name since).
    bool isFileAt(const std::string& path) const;
    // The number the file system gives this file on its volume (the inode,
    // the NTFS file index); 0 when it cannot be found. A rename keeps it, and
    // a new file may get the number of one just deleted.
    std::uint64_t fileNumber() const;
    // Whether this file was deleted while open: no name leads to it any more,
    // or (Windows) it is marked for deletion when its last handle closes.
    // How is said by DeletePending (Windows) or Deleted.
    enum class Deletion { No, Deleted, DeletePending };
    Deletion deletion() const;
    // An exclusive lock between processes on this file (not its name),
    // waited for; it does not stop anyone reading or writing the file.
    [[nodiscard]] bool lock();
    // The same lock, not waited for: false at once when another holds it.
    [[nodiscard]] bool tryLock();
    void unlock();

  private:
    static constexpr std::intptr_t Closed = -1;
    std::intptr_t handle_ = Closed;
};

// The bytes of the file at path from offset from on, at most limit of them,
// as File reads them (so only a regular file is read); false when it cannot
// be opened or a read fails.
[[nodiscard]] bool readFileBytes(const std::string& path, std::string& bytes,
                                 std::uint64_t from = 0, std::uint64_t limit = UINT64_MAX);

// Whether a file deleted while a handle holds it may stay in its folder,
// unseen through the handle, until the last handle closes: Windows marks it
// for deletion (Wine does not even report the mark on the handle), Linux
// unlinks it at once. Where it may, a program that holds a file for long
// closes its handle now and then to find out.
bool deletionWaitsForClose();

// Whether two threads may append to one File at the same moment and still
// get whole lines: true where the system appends in one step (O_APPEND).
// Windows serialises the writes of one handle anyway, and Wine emulates the
// append with a size query and a write, which two threads can interleave.
bool threadsMayAppendTogether();

// Replaces the file at path with content, so that a power cut, a full disk or
// a crash leaves the old content or the new one, never a part: content goes to
// a temporary file of this process and thread in the same folder, is made
// durable, and is renamed over path. A symbolic link is followed: its target
// is replaced, through a temporary file beside it, and the link stays. A
// read-only file is not replaced (NotOpened). On failure path is as it was,
// the temporary file is removed, and failure holds the system's text.
enum class Replaced {
    Yes,
    NotOpened,  // the temporary file could not be made (or path is empty)
    Failed,     // writing, flushing or the rename failed
};
[[nodiscard]] Replaced replaceFile(const std::string& path, const std::string& content,
                                   std::string& failure);
// Makes the renames done in the folder of path durable (where the system
// needs to be told).
void syncFolderOf(const std::string& path);

// The line end that a text file stores for "\n": CR LF on Windows, LF
// elsewhere.
const char* textLineEnd();

// Appends size bytes of data to out (anything with append(data, size)) with
// each "\n" stored as the platform's text line end, as a text-mode file
// stores it.
template <class Out>
void appendText(Out& out, const char* data, std::size_t size) {
    static const char* const lineEnd = textLineEnd();
    static const std::size_t lineEndLength = std::char_traits<char>::length(lineEnd);
    if (lineEndLength == 1) {
        out.append(data, size);
        return;
    }
    const char* const end = data + size;
    while (data < end) {
        const char* newline =
            std::char_traits<char>::find(data, static_cast<std::size_t>(end - data), '\n');
        const char* const stop = newline != nullptr ? newline : end;
        out.append(data, static_cast<std::size_t>(stop - data));
        if (newline == nullptr) {
            return;
        }
        out.append(lineEnd, lineEndLength);
        data = newline + 1;
    }
}

// A thread of the library's own. While it runs it holds a reference on the
// module its code is in (the library, or the program it is linked into), so
// that a host unloading the library while the thread is still inside a
// driver call leaves the code that call returns into mapped.
//
// Windows: the thread drops its reference as it exits
// (FreeLibraryAndExitThread), so a host's FreeLibrary that came meanwhile
// unloads the library then; join waits for that exit. Elsewhere join waits
// for the thread and drops the reference; a thread released before it ended
// drops it as it exits, without returning into the library (glibc), or
// keeps it until the process ends.
//
// Nothing waits for a thread where the loader lock may be held (DllMain, the
// static destructors it runs): detach never waits, and join is called from
// exported calls only.
class Thread {
  public:
    using Entry = void (*)(void* argument);

    Thread() = default;
    ~Thread() { detach(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs entry(argument) on a new thread; false when none could be made.
    [[nodiscard]] bool start(Entry entry, void* argument);
    bool started() const { return handle_ != nullptr; }
    // Waits until the thread has ended, then lets go of it (and, elsewhere
    // than on Windows, drops its reference on the library). Called on the
    // thread itself, it only lets go of it. Never where the loader lock may
    // be held.
    void join();
    // The thread will not be joined: it drops its reference on the library
    // as it ends, without returning into the library's code (on Windows
    // through FreeLibraryAndExitThread; with glibc as one of the thread's
    // exit functions), so that a host's unload that came meanwhile takes
    // effect then. Kept until the process ends where that cannot be done
    // safely: once the process has begun to exit, under ThreadSanitizer, or
    // with a C library that has no thread exit functions.
    void release();
    // Leaves the thread to end on its own.
    void detach();
    // In the child of a fork, where the thread does not exist: forgets it
    // without touching it (what it shared with the thread is left as it is).
    void forgetInChild() noexcept {
        handle_ = nullptr;
        shared_ = nullptr;
    }

  private:
    void* handle_ = nullptr;
    void* shared_ = nullptr;
};

// Has handler run in the child of every fork of this process, on the child's
// one thread, before fork returns there; registered once per call, and gone
// when the library is unloaded. Nothing on Windows, which has no fork.
void runInForkChild(void (*handler)());

// Numeric id of the calling thread, as the operating system numbers threads,
// and of the process. The thread's id is asked of the system once per thread
// and again in the child of a fork, whose one thread has an id of its own.
std::uint64_t currentThreadId();
std::uint64_t currentProcessId();

// The calendar time in seconds, as std::time gives it, but cheap enough for
// every log line: Windows' C runtime looks at the time zone files at each
// time() call, the system clock itself is read from memory.
std::time_t currentTime();
// The same calendar clock in milliseconds since 1970: its seconds are those
// of currentTime().
std::int64_t currentTimeMilliseconds();
// A count of milliseconds that only goes forward, from an arbitrary start,
// cheaper to read than the calendar clock (GetTickCount64; the kernel's
// coarse monotonic clock): it tells how long ago the calendar clock was read.
// Its steps may be as coarse as TickStepMilliseconds.
std::uint64_t tickMilliseconds();
constexpr std::int64_t TickStepMilliseconds = 20;
// Whether currentTime() itself costs no more than the tick (Linux reads it
// from memory the kernel shares); where it does, the tick tells when to ask.
bool currentTimeIsCheap();
// Broken-down local time of t, without touching shared static storage.
std::tm localTime(std::time_t t);
// The calendar time of a local date and time (the fields of tm_year to
// tm_sec) in this machine's time zone, its daylight saving time found by the
// system; false when the system cannot convert it.
[[nodiscard]] bool fromLocalTime(const std::tm& local, std::time_t& t);

// UTF-16 text up to its zero unit, converted to the user's default multibyte
// code page without changing the process's locale. The result ends at the
// first character that cannot be converted, or when it would pass
// 2 x (number of units) bytes. At most MaxDriverTextUnits units are read, so
// a text without its zero unit ends there instead of running off its buffer;
// a null text is empty.
constexpr std::size_t MaxDriverTextUnits = 4096;
std::string toMultibyte(const DriverChar* text);

// A character that toMultibyteText could not convert: where its "?" is in
// the result, and the character (a lone surrogate: the unit itself).
struct UnconvertedChar {
    std::size_t at = 0;
    char32_t code = 0;
};

// count units of UTF-16 text, all of them, in the user's default multibyte
// code page: a character the code page lacks, and a lone surrogate, become
// "?", each one listed in unconverted when it is given. For whole files (an
// INI file an editor saved as UTF-16), where a character the code page lacks
// must not cut the text short.
std::string toMultibyteText(const DriverChar* text, std::size_t count,
                            std::vector<UnconvertedChar>* unconverted = nullptr);

// Process environment (setting it is for hosts: platform/host_platform.h).
std::string getEnvironment(const char* name);

}  // namespace tavrel::platform
