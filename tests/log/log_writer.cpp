// A second program logging into the same file as others, as the kiosk
// application and a technician's kioskctl do:
//     log_writer PATH TAG COUNT MAX_SIZE
// writes COUNT lines "TAG i" padded to a fixed length through a FileLogger
// that examines the size at every line. It first announces itself with the
// file PATH.TAG.ready and waits for every other writer named in
// QB_WRITERS (blank-separated tags) to do the same, so that they all log at
// the same time.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "log/file_logger.h"
#include "platform/platform.h"

namespace {

bool allReady(const std::string& path) {
    std::istringstream writers(tavrel::platform::getEnvironment("QB_WRITERS"));
    std::string tag;
    while (writers >> tag) {
        if (!std::filesystem::exists(std::filesystem::u8path(path + "." + tag + ".ready"))) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        return 64;
    }
    const std::string path = argv[1];
    const std::string tag = argv[2];
    const int count = std::atoi(argv[3]);
    std::ofstream(std::filesystem::u8path(path + "." + tag + ".ready")) << "ready";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!allReady(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return 65;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    tavrel::log::FileLogger logger;
    tavrel::log::FileLoggerConfig config;
    config.path = path;
    config.maxSize = std::atoll(argv[4]);
    config.checkEvery = 1;
    if (!logger.open(config)) {
        return 66;
    }
    const std::string padding(40, '.');
    for (int i = 0; i < count; ++i) {
        logger.writeTagged("Tst", tag, " ", i, " ", padding);
    }
    return 0;
}
