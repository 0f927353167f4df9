#pragma once

#include <string>

// The error lines that a read's driver thread writes (a late return, the
// failed close of a read that ended without it). The thread may still run
// while the library shuts down; from the moment the shut-down closes these
// lines, before its end banner, they are dropped, so that the banner is the
// log's last line whatever a driver does then.
void writeLaneError(const std::string& text) noexcept;
// Closed by the shut-down; opened again by a start-up in the same process.
void closeLaneLines() noexcept;
void openLaneLines() noexcept;
