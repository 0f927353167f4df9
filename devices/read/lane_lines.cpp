#include "devices/read/lane_lines.h"

#include <mutex>

#include "log/logger.h"

namespace {

struct LaneLines {
    std::mutex mutex;
    bool closed = false;
};

// Constant-initialised and with nothing to destroy (std::mutex's destructor
// is trivial): a driver thread may still write when the library's statics
// go at a process's end.
LaneLines theLaneLines;

LaneLines& laneLines() {
    return theLaneLines;
}

}  // namespace

void writeLaneError(const std::string& text) noexcept {
    LaneLines& lines = laneLines();
    // Held while the line is written, so that the shut-down's closing waits
    // for a line under way and none comes after it.
    const std::lock_guard<std::mutex> lock(lines.mutex);
    if (!lines.closed) {
        tavrel::log::processLogger().writeError(text);
    }
}

void closeLaneLines() noexcept {
    LaneLines& lines = laneLines();
    const std::lock_guard<std::mutex> lock(lines.mutex);
    lines.closed = true;
}

void openLaneLines() noexcept {
    LaneLines& lines = laneLines();
    const std::lock_guard<std::mutex> lock(lines.mutex);
    lines.closed = false;
}
