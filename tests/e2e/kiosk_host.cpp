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
// lives outside the kiosk folder (an interpreter) does.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/host_library.h"

namespace {

using Arguments = std::vector<std::string>;

kiosk::HostLibrary host;
const kiosk::Exports& library = host.exports();

const char* text(const std::string& argument) {
    return argument == "@null" ? nullptr : argument.c_str();
}

std::int32_t number(const std::string& argument) {
    return static_cast<std::int32_t>(std::strtol(argument.c_str(), nullptr, 10));
}

void* pointer(const std::string& argument) {
    return reinterpret_cast<void*>(
        static_cast<std::uintptr_t>(std::strtoull(argument.c_str(), nullptr, 0)));
}

// A host buffer for the reading calls, filled with a sentinel so that the
// output shows whether the library wrote past the text it reported.
constexpr std::size_t BufferSize = 8192;
constexpr char Sentinel = '\x5a';

struct Outcome {
    std::int32_t status;
    std::string detail;
};

Outcome withBuffer(bool null, const std::function<std::int32_t(char*)>& call) {
    std::vector<char> buffer(BufferSize, Sentinel);
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t status = call(null ? nullptr : buffer.data());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    const std::size_t length =
        status > 0 && static_cast<std::size_t>(status) < BufferSize ? status : 0;
    std::ostringstream detail;
    detail << " \"";
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(buffer[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
            detail << buffer[i];
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            detail << escaped;
        }
    }
    detail << "\" " << (buffer[length] == Sentinel ? "intact" : "overwritten") << " " << elapsed
           << "ms";
    return {status, detail.str()};
}

struct Export {
    std::size_t arity;
    std::function<Outcome(const Arguments&)> call;
};

template <class Call>
Export plain(std::size_t arity, Call call) {
    return {arity, [call](const Arguments& a) { return Outcome{call(a), ""}; }};
}

const std::map<std::string, Export>& exports() {
    static const std::map<std::string, Export> table{
        {"TicketNumScan", plain(2,
                                [](const Arguments& a) {
                                    return library.ticketNumScan(pointer(a[0]), text(a[1]));
                                })},
        {"IsPrintOK",
         plain(2, [](const Arguments& a) { return library.isPrintOK(text(a[0]), number(a[1])); })},
        {"GetPrinterStatus", plain(2,
                                   [](const Arguments& a) {
                                       return library.getPrinterStatus(text(a[0]), number(a[1]));
                                   })},
        {"ClearPrinterJob", plain(2,
                                  [](const Arguments& a) {
                                      return library.clearPrinterJob(text(a[0]), number(a[1]));
                                  })},
        {"PaperMove", plain(4,
                            [](const Arguments& a) {
                                return library.paperMove(number(a[0]), text(a[1]), number(a[2]),
                                                         number(a[3]));
                            })},
        // ReadIDCard TYPE SECONDS [@null]
        {"ReadIDCard",
         {2,
          [](const Arguments& a) {
              return withBuffer(a.size() > 2, [&a](char* buffer) {
                  return library.readIDCard(buffer, number(a[0]), number(a[1]));
              });
          }}},
        // ReadSocialCard TYPE SECONDS [@null]
        {"ReadSocialCard",
         {2,
          [](const Arguments& a) {
              return withBuffer(a.size() > 2, [&a](char* buffer) {
                  return library.readSocialCard(buffer, number(a[0]), number(a[1]));
              });
          }}},
        // ReadMedicalCard TYPE SECONDS [@null]
        {"ReadMedicalCard",
         {2,
          [](const Arguments& a) {
              return withBuffer(a.size() > 2, [&a](char* buffer) {
                  return library.readMedicalCard(buffer, number(a[0]), number(a[1]));
              });
          }}},
        {"EndOper", plain(1, [](const Arguments& a) { return library.endOper(text(a[0])); })},
        // QrScan SECONDS [@null]
        {"QrScan",
         {1,
          [](const Arguments& a) {
              return withBuffer(a.size() > 1, [&a](char* buffer) {
                  return library.qrScan(buffer, number(a[0]));
              });
          }}},
        {"EndQrScan", plain(0, [](const Arguments&) { return library.endQrScan(); })},
    };
    return table;
}

std::mutex outputMutex;
int failures = 0;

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
    const auto found = exports().find(call[0]);
    const std::size_t given = call.size() - 1;
    if (found == exports().end() || given < found->second.arity ||
        given > found->second.arity + 1) {
        std::lock_guard<std::mutex> lock(outputMutex);
        std::cout << call[0] << " -> bad call" << std::endl;
        ++failures;
        return;
    }
    const Outcome outcome = found->second.call(expanded(Arguments(call.begin() + 1, call.end())));
    std::lock_guard<std::mutex> lock(outputMutex);
    std::cout << call[0] << " -> " << outcome.status << outcome.detail << std::endl;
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
    if (!host.load(libraryPath)) {
        std::cout << host.error() << std::endl;
        return 3;
    }
    bool leaveLoaded = false;
    std::vector<std::thread> background;
    for (const Arguments& call : calls) {
        leaveLoaded = leaveLoaded || (call.size() == 1 && call[0] == "@leave-loaded");
        if (!call.empty() && call[0].rfind("@after=", 0) == 0) {
            const int delay = std::atoi(call[0].c_str() + 7);
            background.emplace_back([delay, call] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                run(Arguments(call.begin() + 1, call.end()));
            });
        }
    }
    for (const Arguments& call : calls) {
        if (!call.empty() && call[0].rfind("@after=", 0) != 0 && call[0] != "@leave-loaded") {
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
