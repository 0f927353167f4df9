// The test host: plays the kiosk application in a kiosk folder. Each group of
// arguments, groups separated by "--", is one call of an export:
//     kiosk_host IsPrintOK BILL01 0 -- PaperMove 1 BILL01 0 5
// and prints one line "Name -> status" per call. "@null" passes a null text.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "devices/folders.h"
#include "log/logger.h"
#include "platform/platform.h"
#include "quorbel.h"

namespace {

using Arguments = std::vector<std::string>;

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

struct Export {
    std::size_t arity;
    std::function<std::int32_t(const Arguments&)> call;
};

const std::map<std::string, Export>& exports() {
    static const std::map<std::string, Export> table{
        {"TicketNumScan", {2, [](const Arguments& a) { return TicketNumScan(pointer(a[0]), text(a[1])); }}},
        {"IsPrintOK", {2, [](const Arguments& a) { return IsPrintOK(text(a[0]), number(a[1])); }}},
        {"GetPrinterStatus",
         {2, [](const Arguments& a) { return GetPrinterStatus(text(a[0]), number(a[1])); }}},
        {"ClearPrinterJob",
         {2, [](const Arguments& a) { return ClearPrinterJob(text(a[0]), number(a[1])); }}},
        {"PaperMove",
         {4, [](const Arguments& a) {
              return PaperMove(number(a[0]), text(a[1]), number(a[2]), number(a[3]));
          }}},
    };
    return table;
}

// What loading the library does for a host: the log in the data folder, then
// the device registry.
void startLibrary() {
    createFolder(dataFolder("quorbel") + tavrel::platform::nativePath("temp\\"));
    tavrel::log::FileLoggerConfig config;
    config.path = dataFolder("quorbel") + "hw_common.log";
    tavrel::log::processLogger().open(config);
    Devices::instance().init("quorbel");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Arguments> calls(1);
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            calls.emplace_back();
        } else {
            calls.back().push_back(argv[i]);
        }
    }
    startLibrary();
    int failures = 0;
    for (const Arguments& call : calls) {
        if (call.empty()) {
            continue;
        }
        const auto found = exports().find(call[0]);
        if (found == exports().end() || call.size() != found->second.arity + 1) {
            std::cout << call[0] << " -> bad call" << std::endl;
            ++failures;
            continue;
        }
        const Arguments arguments(call.begin() + 1, call.end());
        std::cout << call[0] << " -> " << found->second.call(arguments) << std::endl;
    }
    Devices::instance().unload();
    return failures == 0 ? 0 : 2;
}
