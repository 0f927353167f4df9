#pragma once

// The fresh kiosk folder that kioskctl replay repeats a recording in
// (RECORDING.replay/ beside it): laid out from the library and the simulated
// drivers beside kioskctl, watched while the replay runs, and read back for
// the replay's own recording.

#include <cstddef>
#include <filesystem>
#include <string>

#include "tools/recording_file.h"

namespace kiosk {

// False with error naming the file when it could not be written whole.
bool writeBytes(const std::filesystem::path& path, const std::string& content, std::string& error);

// The library and the drivers beside this program, without the kiosk's own
// INI files, log, recordings and marker, in fresh (made afresh: what an
// earlier replay left there goes first). False with error, naming what
// failed; also when a driver beside this program is no simulated one.
bool layOutReplayFolder(const std::filesystem::path& fresh, std::string& error);

// How far the replay's library has got: the driver calls it has made (the
// simulated drivers' journals, one line as each call begins) and ended (its
// own recording, one line as each call returns). Both files are flushed
// line by line; until they are there, nothing has begun or ended.
class ReplayProgress {
  public:
    explicit ReplayProgress(const std::filesystem::path& fresh) : fresh_(fresh) {}
    std::size_t begun() const;
    std::size_t ended() const;

  private:
    const std::filesystem::path fresh_;
};

// The replay's own recording in fresh: the one recording there, made by this
// process. False with error when there is none, more than one, or another
// process's.
bool readReplayRecording(const std::filesystem::path& fresh, Recording& recording,
                         std::string& error);

}  // namespace kiosk
