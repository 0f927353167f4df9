#pragma once

// The fresh kiosk folder that kioskctl replay repeats a recording in
// (RECORDING.replay/ beside it): laid out from the library and the simulated
// drivers beside kioskctl, watched while the replay runs, and read back for
// the replay's own recording.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "tools/replay/recording_file.h"

namespace kiosk {

// False with error naming the file when it could not be written whole.
bool writeBytes(const std::filesystem::path& path, const std::string& content, std::string& error);

// The library and the drivers beside this program, without the kiosk's own
// INI files, log, recordings and marker, in fresh (made afresh: what an
// earlier replay left there goes first). False with error, naming what
// failed; also when a driver beside this program is no simulated one.
bool layOutReplayFolder(const std::filesystem::path& fresh, std::string& error);

// How far the replay's library has got, as its own recording shows it as
// the lines come: each device's driver calls begun and ended, each thread's
// exported calls begun, and the log lines. update() reads what the file
// gained since the last look (a line is counted once whole).
class ReplayProgress {
  public:
    explicit ReplayProgress(const std::filesystem::path& fresh);
    // Whether anything new was counted.
    bool update();
    std::size_t begun(const std::string& device) const;
    std::size_t ended(const std::string& device) const;
    std::size_t started(unsigned long long thread) const;
    std::size_t logs() const { return logs_; }

  private:
    bool readFrom(const std::filesystem::path& file);
    void count(const std::string& line);

    const std::filesystem::path folder_;
    std::filesystem::path file_;
    std::uintmax_t offset_ = 0;
    std::string partial_;
    std::map<std::string, std::size_t> begun_;
    std::map<std::string, std::size_t> ended_;
    std::map<unsigned long long, std::size_t> started_;
    std::size_t logs_ = 0;
};

// The replay's own recording in fresh: the one recording there, made by this
// process. False with error when there is none, more than one, or another
// process's.
bool readReplayRecording(const std::filesystem::path& fresh, Recording& recording,
                         std::string& error);

}  // namespace kiosk
