// The test host: plays the kiosk application in a kiosk folder. Each group of
// arguments, groups separated by "--", is one call of an export:
//     kiosk_host IsPrintOK BILL01 0 -- PaperMove 1 BILL01 0 5
// and prints one line "Name -> status" per call. "@null" passes a null text.
// It loads the library from its own folder, as the kiosk application does,
// and unloads it at the end.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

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

// The library's exports, looked up by name once it is loaded.
struct Library {
    decltype(&::TicketNumScan) ticketNumScan = nullptr;
    decltype(&::IsPrintOK) isPrintOK = nullptr;
    decltype(&::GetPrinterStatus) getPrinterStatus = nullptr;
    decltype(&::ClearPrinterJob) clearPrinterJob = nullptr;
    decltype(&::PaperMove) paperMove = nullptr;
} library;

template <class Fn>
void bind(tavrel::platform::ModuleHandle module, const char* name, Fn& function) {
    function = reinterpret_cast<Fn>(tavrel::platform::findFunction(module, name));
}

struct Export {
    std::size_t arity;
    std::function<std::int32_t(const Arguments&)> call;
};

const std::map<std::string, Export>& exports() {
    static const std::map<std::string, Export> table{
        {"TicketNumScan",
         {2, [](const Arguments& a) { return library.ticketNumScan(pointer(a[0]), text(a[1])); }}},
        {"IsPrintOK",
         {2, [](const Arguments& a) { return library.isPrintOK(text(a[0]), number(a[1])); }}},
        {"GetPrinterStatus",
         {2,
          [](const Arguments& a) { return library.getPrinterStatus(text(a[0]), number(a[1])); }}},
        {"ClearPrinterJob",
         {2, [](const Arguments& a) { return library.clearPrinterJob(text(a[0]), number(a[1])); }}},
        {"PaperMove",
         {4,
          [](const Arguments& a) {
              return library.paperMove(number(a[0]), text(a[1]), number(a[2]), number(a[3]));
          }}},
    };
    return table;
}

std::string libraryPath() {
    const std::string self = tavrel::platform::executablePath();
    const std::string folder = self.substr(0, self.rfind(tavrel::platform::pathSeparator()) + 1);
    return folder + (tavrel::platform::pathSeparator() == '\\' ? "Quorbel.dll" : "libquorbel.so");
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
    const tavrel::platform::ModuleHandle module = tavrel::platform::loadLibrary(libraryPath());
    if (module == nullptr) {
        std::cout << "can't load " << libraryPath() << ": " << tavrel::platform::lastError().number
                  << std::endl;
        return 3;
    }
    bind(module, "TicketNumScan", library.ticketNumScan);
    bind(module, "IsPrintOK", library.isPrintOK);
    bind(module, "GetPrinterStatus", library.getPrinterStatus);
    bind(module, "ClearPrinterJob", library.clearPrinterJob);
    bind(module, "PaperMove", library.paperMove);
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
    if (!tavrel::platform::freeLibrary(module)) {
        std::cout << "can't unload the library" << std::endl;
        ++failures;
    }
    return failures == 0 ? 0 : 2;
}
