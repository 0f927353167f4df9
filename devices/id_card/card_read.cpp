#include "devices/id_card/card_read.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "core/scope_guard.h"
#include "devices/folders.h"
#include "devices/read/polling.h"
#include "log/logger.h"
#include "platform/platform.h"

namespace {

constexpr auto AttemptPause = std::chrono::milliseconds(200);
constexpr int Positions = 15;

// Position 1 to 15 of the card text: the nine texts, "N", four empty
// positions, the photo path.
std::string cardPosition(const IdCardInfo& info, int position) {
    if (position <= 9) {
        return info.texts[static_cast<std::size_t>(position - 1)];
    }
    if (position == 10) {
        return "N";
    }
    return position == Positions ? info.photoPath : std::string();
}

}  // namespace

// What an attempt gives when its driver call was left behind: the poll ends
// (it is not "nothing yet"), and the read with -10.
constexpr std::int32_t LeftBehind = INT32_MIN;

std::int32_t readCardOnce(IDCardReader& reader, IdCardInfo& info, const std::atomic<bool>& stopFlag,
                          PollClock& clock) {
    ReadSession inline_;
    return readCardOnce(reader, info, stopFlag, clock, inline_);
}

std::int32_t readCardOnce(IDCardReader& reader, IdCardInfo& info, const std::atomic<bool>& stopFlag,
                          PollClock& clock, ReadSession& session) {
    // The pause ends at once when a stop arrives; the read still follows, so
    // the driver sees the calls it always saw, and the poll then ends.
    (void)clock.pause(stopFlag, AttemptPause);
    // The texts land in the driver thread's own record, and reach info only
    // when the read waited for them: a card that arrives late is dropped.
    using Read = std::pair<TextResult, IdCardInfo>;
    std::optional<Read> read = session.run<Read>("fnIDCardRead", [&reader] {
        IdCardInfo texts;
        TextResult result = reader.readIdCardInfo(texts);
        return Read(std::move(result), std::move(texts));
    });
    if (!read) {
        return LeftBehind;
    }
    const TextResult& result = read->first;
    if (result.hasValue()) {
        info.texts = std::move(read->second.texts);
        // The host reads it in its code page, as it reads the card's texts.
        info.photoPath = tavrel::platform::systemText(
            moduleFolder() + tavrel::platform::nativePath("temp\\IDphoto.bmp"));
        return 0;
    }
    const DeviceError error = result.getError();
    if (error.code == DeviceError::NotBound) {
        ErrorInfo::logError(ErrorInfo(ErrorInfo::IdCardGroup, error));
        return toStatus(RetCode::Err_NoFunction);
    }
    // The driver's failure text means no card yet; asking again is the poll.
    return toStatus(RetCode::Err_NoData);
}

std::int32_t runCardRead(IDCardReader& reader, char* buffer, std::int32_t type,
                         std::int32_t secTimeout, std::atomic<bool>& stopFlag, PollClock& clock) {
    ReadSession inline_;
    return runCardRead(reader, buffer, type, secTimeout, stopFlag, clock, inline_);
}

namespace {

std::int32_t stoppedRead() {
    // "timout" as kiosks' log readers match it: kept so on purpose.
    tavrel::log::processLogger().writeMsg("read card timout caused by request stop");
    return toStatus(RetCode::Err_Timeout);
}

}  // namespace

namespace {

std::int32_t cardRead(IDCardReader& reader, char* buffer, std::int32_t type,
                      std::int32_t secTimeout, std::atomic<bool>& stopFlag, PollClock& clock,
                      ReadSession& session) {
    const Stopwatch watch(clock);
    if (!reader.isLoaded()) {
        tavrel::log::processLogger().writeError(tavrel::log::texts::DriverNotLoaded);
        return toStatus(RetCode::Err_LoadLib);
    }
    // Another read may still hold the reader (its driver call stuck).
    if (!session.begin()) {
        return stopFlag ? stoppedRead() : toStatus(RetCode::Err_Timeout);
    }
    const auto close = [&reader] { reader.closeDevice(); };
    const std::optional<TextResult> opened =
        session.run<TextResult>("fnDeviceOpen", [&reader] { return reader.openDevice(); });
    if (!opened) {
        // Should the open succeed late, the reader is closed behind it.
        session.finish("fnDeviceClose", close);
        return stopFlag ? stoppedRead() : toStatus(RetCode::Err_Timeout);
    }
    if (opened->hasError()) {
        const DeviceError error = opened->getError();
        ErrorInfo::logError(ErrorInfo(ErrorInfo::IdCardGroup, error));
        return toStatus(error.code == DeviceError::NotBound ? RetCode::Err_NoFunction
                                                            : RetCode::Err_Device);
    }
    const tavrel::ScopeGuard closeGuard([&] { session.finish("fnDeviceClose", close); });

    IdCardInfo info;
    std::int32_t status = readCardOnce(reader, info, stopFlag, clock, session);
    switch (poll(stopFlag, secTimeout, watch, status,
                 [&] { return readCardOnce(reader, info, stopFlag, clock, session); })) {
        case PollEnd::Stopped:
            // Even a card read by the last attempt is dropped.
            return stoppedRead();
        case PollEnd::TimedOut:
            return toStatus(RetCode::Err_Timeout);
        case PollEnd::Finished:
            break;
    }
    if (status == LeftBehind) {
        return toStatus(RetCode::Err_Timeout);
    }
    return status == 0 ? formatCardText(info, type, buffer) : status;
}

}  // namespace

std::int32_t runCardRead(IDCardReader& reader, char* buffer, std::int32_t type,
                         std::int32_t secTimeout, std::atomic<bool>& stopFlag, PollClock& clock,
                         ReadSession& session) {
    const std::int32_t status =
        cardRead(reader, buffer, type, secTimeout, stopFlag, clock, session);
    return session.failed() ? session.failedStatus() : status;
}

std::int32_t formatCardText(const IdCardInfo& info, std::int32_t type, char* buffer) {
    if (type < 0 || type > Positions) {
        type = 0;
    }
    std::string text;
    if (type == 0) {
        for (int position = 1; position <= Positions; ++position) {
            if (position > 1) {
                text += '|';
            }
            text += cardPosition(info, position);
        }
    } else {
        text = cardPosition(info, type);
    }
    std::memcpy(buffer, text.data(), text.size());
    return static_cast<std::int32_t>(text.size());
}
