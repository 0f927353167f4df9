#include "devices/laser_printer/laser_printer.h"

#include "core/scope_guard.h"
#include "devices/buffer_text.h"
#include "devices/ret_code.h"
#include "log/log_texts.h"
#include "log/logger.h"

namespace {

void logLaserError(const DeviceError& error) {
    ErrorInfo::logError(ErrorInfo(ErrorInfo::LaserPrinterGroup, error));
}

// The message line, then the description framed by empty lines as one raw
// block, so that its lines stay together between other threads' lines.
void logState(const LaserState& state) {
    tavrel::log::Logger& logger = tavrel::log::processLogger();
    logger.writeMsg(tavrel::log::texts::LaserStateFollows);
    if (!logger.rawLinesOn()) {
        return;
    }
    try {
        logger.writeRaw("\n" + state.describe() + "\n");
    } catch (...) {
        // Logging never fails a caller; the block is lost.
    }
}

}  // namespace

TextResult LaserPrinter::openDevice(const std::string& printerName) {
    return openOnce(opened, deviceOpen, printerName.c_str());
}

DeviceResult<LaserState> LaserPrinter::getState(std::int32_t traySize) {
    const std::int32_t trays = traySize <= 2 ? 2 : 3;
    LaserState state;
    char brief[BriefBufferSize] = {};
    char json[JsonBufferSize] = {};
    const TextResult reported = invoke("getState", DeviceError::FirstWorkFailed, getPrinterStatus,
                                       trays, brief, json, &state.code, &state.level);
    if (reported.hasError()) {
        return DeviceResult<LaserState>::ofError(reported.getError());
    }
    takeBuffers(state, trays, brief, json);
    return DeviceResult<LaserState>::ofValue(std::move(state));
}

void LaserPrinter::takeBuffers(LaserState& state, std::int32_t trays,
                               const char (&brief)[BriefBufferSize],
                               const char (&json)[JsonBufferSize]) {
    state.traySize = trays;
    // A driver that fills a buffer to the end leaves no zero byte: the text
    // then ends with the buffer.
    state.brief = bufferText(brief);
    state.json = bufferText(json);
    state.decodeTrays();
}

TextResult LaserPrinter::closeDevice() {
    return closeOnce(opened, deviceClose);
}

std::int32_t laserPrinterStatus(LaserPrinter& printer, std::int32_t traySize,
                                const char* printerName) {
    if (printerName == nullptr) {
        return toStatus(RetCode::Err_BadArgument);
    }
    if (!printer.isLoaded()) {
        return toStatus(RetCode::Err_LoadLib);
    }
    const TextResult opened = printer.openDevice(printerName);
    if (opened.hasError()) {
        logLaserError(opened.getError());
        return toStatus(RetCode::Err_Device);
    }
    // A failed close is logged and leaves the status alone.
    const tavrel::ScopeGuard closeOnExit([&printer] {
        const TextResult closed = printer.closeDevice();
        if (closed.hasError()) {
            logLaserError(closed.getError());
        }
    });
    const DeviceResult<LaserState> state = printer.getState(traySize);
    if (state.hasError()) {
        logLaserError(state.getError());
        return toStatus(RetCode::Err_Device);
    }
    logState(state.getValue());
    return laserStatus(state.getValue());
}
