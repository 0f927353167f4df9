#pragma once

// What a kiosk's record folder holds and whether recording is on: for
// kioskctl record status and the doctor.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "record/recording.h"

namespace kiosk {

struct RecordFolder {
    std::string marker;  // library/quorbel/record.on
    std::string folder;  // library/quorbel/record
    bool on = false;     // the marker is there
    tavrel::record::Options options;
    std::size_t files = 0;  // recordings and their backups
    std::uintmax_t bytes = 0;
};

// dataFolder is the base's library/quorbel/, with its separator.
RecordFolder readRecordFolder(const std::string& dataFolder);

// What the folder keeps, in words: "at most 256 MB (268435456 bytes) of
// recordings, each start's at most 16 MB (16777216 bytes); the oldest that no
// running program writes are removed first".
std::string keptText(const tavrel::record::Options& options);

// The recordings that path stands for: when it is a folder, every file in it
// named as a recording (not their backups, which their readers take in),
// oldest first; otherwise path itself. The folder's other files (not named
// as recordings, nor their backups) go into others. False with error when the
// folder cannot be read.
bool recordingsAt(const std::string& path, std::vector<std::string>& files, std::string& error,
                  std::vector<std::string>* others = nullptr);

}  // namespace kiosk
