#include <string>

#include "core/acting_thread.h"
#include "devices/device_error.h"
#include "devices/read/lane_lines.h"
#include "log/log_texts.h"
#include "log/logger.h"

std::string ErrorInfo::toText() const {
    std::string text;
    // Only a size hint: longer text still fits.
    text.reserve(64 + brief.size() + detail.size());
    text += tavrel::log::texts::ErrorRecordStart;
    text += std::to_string(groupId);
    text += ", \"code\": ";
    text += std::to_string(code);
    text += ", \"brief\": \"";
    text += brief;
    text += "\", \"detail\": \"";
    text += detail;
    text += "\" }";
    return text;
}

void ErrorInfo::logError(const ErrorInfo& info) {
    if (tavrel::actingForThread != 0) {
        // On a read's driver thread, which may outlast the read and run
        // into the shut-down.
        writeLaneError(info.toText());
        return;
    }
    tavrel::log::processLogger().writeError(info.toText());
}
