#pragma once

// The part of the platform interface that only hosts and tests use: running
// programs, the console and changing the environment. It is a target of its
// own (quorbel_host_platform) that kioskctl, the test programs and the test
// hosts link; the library never does. Each platform implements it in one
// file (host_win.cpp, host_posix.cpp).

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavrel::platform {

// Runs a program (arguments[0] is its path) and waits for it; its standard
// output and error go to outputPath. Returns the exit status, or -1 when the
// program could not be started.
int runProgram(const std::vector<std::string>& arguments, const std::string& outputPath);

// How a program that runProgramWithin ran ended.
struct ProgramEnd {
    bool started = false;
    bool finished = false;  // on its own, within the time limit; else it was killed
    bool lost = false;      // the wait for it failed: how it ended is not known
    // Finished: its exit status (on Windows also the code of an exception
    // that ended it), or, where a signal ended it (POSIX), that signal.
    int exitCode = -1;
    int signal = 0;
};
// runProgram with a time limit: a program still running after seconds is
// killed (seconds <= 0: no limit).
ProgramEnd runProgramWithin(const std::vector<std::string>& arguments,
                            const std::string& outputPath, int seconds);

// Console: whether standard output is a terminal, and a handler for the
// interrupt key (Ctrl-C). The handler may run in a signal handler or on a
// system thread: it must do no more than set an atomic flag.
bool outputIsTerminal();
// Standard output writes "\n" as it is, on Windows too, whose C runtime
// otherwise stores it as CR LF: for output in a format that wants LF.
void binaryStandardOutput();
void onInterrupt(void (*handler)());

// The program's arguments after its name, UTF-8 as every path here: on
// Windows taken from the UTF-16 command line, since argv holds them in the
// system code page, where a character it lacks (a Chinese name under a
// Western one) is lost; elsewhere argv as it is.
std::vector<std::string> programArguments(int argc, char** argv);

// Sets a variable of this process's environment (getEnvironment reads it).
void setEnvironment(const char* name, const std::string& value);

// Ends this process at once, as the system ends a program that is killed
// (SIGKILL, TerminateProcess): no destructors, no unload of its libraries.
[[noreturn]] void killThisProcess();

// This machine's name on the network (the host name, the computer's DNS
// name), in UTF-8; empty when the system gives none.
std::string machineName();

}  // namespace tavrel::platform
