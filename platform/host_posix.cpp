// Linux implementation of the host-only platform interface.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/host_platform.h"

namespace tavrel::platform {

ProgramEnd runProgramWithin(const std::vector<std::string>& arguments,
                            const std::string& outputPath, int seconds) {
    ProgramEnd end;
    if (arguments.empty()) {
        return end;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // execv finds the end of the list by this null. The array is complete before the fork, so the
    // child allocates nothing: another thread could have held the heap lock at that moment.
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return end;
    }
    if (child == 0) {
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output >= 0) {
            dup2(output, 1);
            dup2(output, 2);
            ::close(output);
        }
        execv(argv[0], argv.data());
        // Reached only when execv fails; the parent then sees exit code 127. _exit runs no exit
        // handlers and flushes no stdio buffers copied from the parent, so buffered text is not
        // written twice.
        _exit(127);
    }
    end.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        // Without a limit the wait blocks; with one it looks every 10 ms.
        const pid_t done = waitpid(child, &status, seconds > 0 ? WNOHANG : 0);
        if (done == child) {
            break;
        }
        // A result of 0 means the child still runs, and an interrupted wait is simply tried again.
        if (done < 0 && errno != EINTR) {
            end.lost = true;
            return end;
        }
        // Tested after waitpid, so a child that has already ended counts as finished even past the
        // deadline. A killed child is still waited for, or it would stay behind as a zombie.
        if (seconds > 0 && std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return end;
        }
        if (seconds > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    end.finished = true;
    if (WIFEXITED(status)) {
        end.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

int runProgram(const std::vector<std::string>& arguments, const std::string& outputPath) {
    const ProgramEnd end = runProgramWithin(arguments, outputPath, 0);
    if (!end.finished) {
        return -1;
    }
    // A signal is folded into the status as shells do it: SIGKILL, number 9, gives 137.
    return end.signal != 0 ? 128 + end.signal : end.exitCode;
}

void binaryStandardOutput() {}

bool outputIsTerminal() {
    return isatty(1) != 0;
}

void onInterrupt(void (*handler)()) {
    static void (*installed)() = nullptr;
    // A signal handler must be a plain function, so the lambda cannot capture handler and reads it
    // from this static, which is set before the signal is hooked.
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

void killThisProcess() {
    ::kill(::getpid(), SIGKILL);
    std::abort();  // not reached
}

std::vector<std::string> programArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::string machineName() {
    char name[256] = {};
    // One byte is held back so that the zeroed array still ends in a zero if the name is cut
    // short.
    if (gethostname(name, sizeof name - 1) != 0) {
        return "";
    }
    return name;
}

}  // namespace tavrel::platform
