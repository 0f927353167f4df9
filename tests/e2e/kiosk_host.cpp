// The test host: plays the kiosk application in a kiosk folder. Each group of
// arguments, groups separated by "--", is one call of an export:
//     kiosk_host IsPrintOK BILL01 0 -- ReadIDCard 0 5 -- @after=500 EndOper ReadIDCard
// Calls run one after another on the main thread; a call prefixed with
// "@after=MS" runs instead on a thread of its own, started MS milliseconds
// after the first call, as a host cancels a read from its UI thread. Each
// call prints one line "Name -> status"; the reading calls add the bytes
// written (escaped), whether the byte after them is untouched ("intact")
// and how long the call took. "@null" passes a null pointer (for a text, or
// as the last argument of a reading call, for its buffer); "@big=N" a text
// of N bytes "b", longer than a command line can hold.
// The host loads the library from its own folder, as the kiosk application
// does, and unloads it at the end; with the call "@leave-loaded" it returns
// from main with the library still loaded instead. A first argument
// "@library=PATH" loads the library at PATH instead, as a host whose program
// lives outside the kiosk folder (an interpreter) does. With the call
// "@exit-after=MS" every other call runs on a thread of its own, started at
// once (or after its "@after"), and MS milliseconds later the host returns
// from main with the library loaded and those threads still inside their
// calls, as a host that ends while its threads call does. The call
// "@kill-on=PATH" has the host killed (as by SIGKILL or TerminateProcess) as
// soon as a file appears at PATH, whatever it is doing then: a kiosk
// application that dies in the middle of a call. The call "@touch=NAME"
// (with "@after=MS", on a thread of its own) makes an empty file NAME in the
// host's folder and prints "touch NAME": with a scenario's block_until_file,
// the moment a stuck driver starts answering again. The call "@load-usage"
// prints "load: N us, M kB": how long the library's load took and the
// memory the host holds right after it. A call prefixed with
// "@when=FILE:TEXT" runs on a thread of its own once the file FILE (in the
// host's folder, such as "sim_journal/id_card.log" or
// "library/quorbel/hw_common.log") has a line holding TEXT, and an "@after=MS"
// right behind it waits MS milliseconds more: a stop sent once the driver
// has been entered, not at a time that a busy machine moves.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host_platform.h"
#include "support/process_usage.h"
#include "tools/exports/escaped_bytes.h"
#include "tools/exports/export_table.h"
#include "tools/exports/host_library.h"

namespace {

using Arguments = std::vector<std::string>;

// Never destroyed: with @exit-after, the host's threads call through it
// while the process ends.
kiosk::HostLibrary& host = *new kiosk::HostLibrary;

// The test host hands the library what it is given, so that the tests reach
// the library's own checks: a number is read as far as it goes (strtol), a
// ticket argument in any base, and "@null" is a null pointer.
kiosk::CallArgument callArgument(kiosk::ParameterKind kind, const std::string& argument) {
    kiosk::CallArgument value;
    switch (kind) {
        case kiosk::ParameterKind::Text:
            value.text = argument == "@null" ? nullptr : argument.c_str();
            break;
        case kiosk::ParameterKind::Number:
            value.number = static_cast<std::int32_t>(std::strtol(argument.c_str(), nullptr, 10));
            break;
        case kiosk::ParameterKind::Ticket:
            value.pointer = reinterpret_cast<void*>(
                static_cast<std::uintptr_t>(std::strtoull(argument.c_str(), nullptr, 0)));
            break;
    }
    return value;
}

// A host buffer for the reading calls, filled with a sentinel so that the
// output shows whether the library wrote past the text it reported.
constexpr std::size_t BufferSize = 8192;
constexpr char Sentinel = '\x5a';

// Calls the export with arguments (one per parameter, and for a reading
// call an optional last one that passes a null buffer); returns the status
// and, for a reading call, the bytes written (escaped), whether the byte
// after them is untouched and how long the call took.
std::pair<std::int32_t, std::string> callExport(const kiosk::ExportCall& entry,
                                                const Arguments& arguments) {
    kiosk::CallArguments values;
    for (std::size_t i = 0; i < entry.parameters.size(); ++i) {
        values.push_back(callArgument(entry.parameters[i].kind, arguments[i]));
    }
    if (!entry.reads) {
        return {entry.call(host.exports(), values, nullptr), ""};
    }
    const bool null = arguments.size() > entry.parameters.size();
    std::vector<char> buffer(BufferSize, Sentinel);
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t status = entry.call(host.exports(), values, null ? nullptr : buffer.data());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    const std::size_t length =
        status > 0 && static_cast<std::size_t>(status) < BufferSize ? status : 0;
    return {status, " \"" + kiosk::escapedBytes(std::string(buffer.data(), length), "\\\"") +
                        "\" " + (buffer[length] == Sentinel ? "intact" : "overwritten") + " " +
                        std::to_string(elapsed) + "ms"};
}

std::mutex outputMutex;
int failures = 0;

// Whether the file at path has a line that holds text.
bool fileHolds(const std::string& path, const std::string& text) {
    std::ifstream file(std::filesystem::u8path(path));
    for (std::string line; std::getline(file, line);) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Waits for "@when=FILE:TEXT" (at most a minute, so that a host never hangs).
void awaitWhen(const std::string& when) {
    const std::size_t colon = when.find(':', 6);
    const std::string file = tavrel::platform::executableFolder() +
                             tavrel::platform::nativePath(when.substr(6, colon - 6));
    const std::string text = colon == std::string::npos ? "" : when.substr(colon + 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!fileHolds(file, text) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The arguments with each "@big=N" made into its text.
Arguments expanded(Arguments arguments) {
    for (std::string& argument : arguments) {
        if (argument.rfind("@big=", 0) == 0) {
            argument.assign(std::strtoul(argument.c_str() + 5, nullptr, 10), 'b');
        }
    }
    return arguments;
}

void run(const Arguments& call) {
    if (call.size() == 1 && call[0].rfind("@touch=", 0) == 0) {
        const std::string name = call[0].substr(7);
        std::ofstream(std::filesystem::u8path(tavrel::platform::executableFolder() + name));
        std::lock_guard<std::mutex> lock(outputMutex);
        std::cout << "touch " << name << std::endl;
        return;
    }
    const auto found = kiosk::exportCalls().find(call[0]);
    const std::size_t given = call.size() - 1;
    if (found == kiosk::exportCalls().end() || given < found->second.parameters.size() ||
        given > found->second.parameters.size() + 1) {
        std::lock_guard<std::mutex> lock(outputMutex);
        std::cout << call[0] << " -> bad call" << std::endl;
        ++failures;
        return;
    }
    const auto [status, detail] =
        callExport(found->second, expanded(Arguments(call.begin() + 1, call.end())));
    std::lock_guard<std::mutex> lock(outputMutex);
    std::cout << call[0] << " -> " << status << detail << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    std::string libraryPath = tavrel::platform::executableFolder() + kiosk::libraryFileName();
    int first = 1;
    if (argc > 1 && std::strncmp(argv[1], "@library=", 9) == 0) {
        libraryPath = argv[1] + 9;
        first = 2;
    }
    std::vector<Arguments> calls(1);
    for (int i = first; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            calls.emplace_back();
        } else {
            calls.back().push_back(argv[i]);
        }
    }
    const auto loadStart = std::chrono::steady_clock::now();
    if (!host.load(libraryPath)) {
        std::cout << host.error() << std::endl;
        return 3;
    }
    const auto loadTime = std::chrono::steady_clock::now() - loadStart;
    for (const Arguments& call : calls) {
        if (call.size() == 1 && call[0] == "@load-usage") {
            std::cout << "load: "
                      << std::chrono::duration_cast<std::chrono::microseconds>(loadTime).count()
                      << " us, " << qtest::processUsage().memoryKb << " kB" << std::endl;
        }
    }
    bool leaveLoaded = false;
    int exitAfter = -1;
    for (const Arguments& call : calls) {
        if (call.size() == 1 && call[0].rfind("@exit-after=", 0) == 0) {
            exitAfter = std::atoi(call[0].c_str() + 12);
        }
    }
    if (exitAfter >= 0) {
        for (const Arguments& call : calls) {
            if (call.empty() || call[0].rfind("@exit-after=", 0) == 0) {
                continue;
            }
            const int delay = call[0].rfind("@after=", 0) == 0 ? std::atoi(call[0].c_str() + 7) : 0;
            const Arguments made = delay > 0 || call[0].rfind("@after=", 0) == 0
                                       ? Arguments(call.begin() + 1, call.end())
                                       : call;
            std::thread([delay, made] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                run(made);
            }).detach();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(exitAfter));
        std::cout << "exit" << std::endl;
        host.leaveLoaded();
        return 0;
    }
    std::vector<std::thread> background;
    for (const Arguments& call : calls) {
        leaveLoaded = leaveLoaded || (call.size() == 1 && call[0] == "@leave-loaded");
        if (call.size() == 1 && call[0].rfind("@kill-on=", 0) == 0) {
            const std::string trigger = call[0].substr(9);
            std::thread([trigger] {
                while (!tavrel::platform::pathExists(trigger)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                tavrel::platform::killThisProcess();
            }).detach();
        }
        if (!call.empty() && call[0].rfind("@when=", 0) == 0) {
            background.emplace_back([call] {
                awaitWhen(call[0]);
                std::size_t from = 1;
                if (call.size() > 1 && call[1].rfind("@after=", 0) == 0) {
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(std::atoi(call[1].c_str() + 7)));
                    from = 2;
                }
                run(Arguments(call.begin() + static_cast<std::ptrdiff_t>(from), call.end()));
            });
        } else if (!call.empty() && call[0].rfind("@after=", 0) == 0) {
            const int delay = std::atoi(call[0].c_str() + 7);
            background.emplace_back([delay, call] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                run(Arguments(call.begin() + 1, call.end()));
            });
        }
    }
    for (const Arguments& call : calls) {
        if (!call.empty() && call[0].rfind("@after=", 0) != 0 && call[0].rfind("@when=", 0) != 0 &&
            call[0] != "@leave-loaded" && call[0] != "@load-usage" &&
            call[0].rfind("@kill-on=", 0) != 0) {
            run(call);
        }
    }
    for (std::thread& thread : background) {
        thread.join();
    }
    if (leaveLoaded) {
        host.leaveLoaded();
    } else if (!host.unload()) {
        std::cout << "can't unload the library" << std::endl;
        ++failures;
    }
    return failures == 0 ? 0 : 2;
}
