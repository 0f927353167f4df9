/*
 * Fills a ProcessUsage from the /proc/self files and the C library's heap figures. Each call reads
 * afresh and keeps no state, and tlsIndex stays at its default of -1.
 */
#include <dirent.h>
#include <malloc.h>

#include <fstream>
#include <string>

#include "support/process_usage.h"

namespace qtest {

namespace {

// Entries of a /proc folder, without "." and "..".
std::int64_t entries(const char* folder) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) {
        return -1;
    }
    std::int64_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        count += name == "." || name == ".." ? 0 : 1;
    }
    closedir(dir);
    // The descriptor that reads /proc/self/fd is one of them.
    return count;
}

std::int64_t lines(const char* path) {
    std::ifstream file(path);
    std::int64_t count = 0;
    for (std::string line; std::getline(file, line);) {
        ++count;
    }
    return count;
}

std::int64_t residentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // The prefix is six characters long; stoll skips the blanks after it and stops at the
            // unit, so "VmRSS:   5120 kB" gives 5120.
            return std::stoll(line.substr(6));
        }
    }
    return -1;
}

}  // namespace

ProcessUsage processUsage() {
    ProcessUsage usage;
    usage.memoryKb = residentKb();
    usage.heapBytes = static_cast<std::int64_t>(mallinfo2().uordblks);
    // Each open descriptor is one entry in this folder, and each thread one in the task folder.
    usage.files = entries("/proc/self/fd");
    usage.threads = entries("/proc/self/task");
    usage.mappings = lines("/proc/self/maps");
    return usage;
}

}  // namespace qtest
