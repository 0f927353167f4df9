#include "devices/id_card/card_read.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "devices/folders.h"
#include "devices/read/read_skeleton.h"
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

std::int32_t readCardOnce(IDCardReader& reader, IdCardInfo& info, const std::atomic<bool>& stopFlag,
                          PollClock& clock) {
    ReadSession inline_(clock, stopFlag, 0);
    return readCardOnce(reader, info, inline_);
}

std::int32_t readCardOnce(IDCardReader& reader, IdCardInfo& info, ReadSession& session) {
    // The pause ends at once when a stop arrives; the read still follows, so
    // the driver sees the calls it always saw, and the poll then ends.
    (void)session.clock().pause(session.stopFlag(), AttemptPause);
    // The texts land in the driver thread's own record, and reach info only
    // when the read waited for them: a card that arrives late is dropped.
    using Read = std::pair<TextResult, IdCardInfo>;
    std::optional<Read> read = session.run<Read>(reader.idCardRead.name, [&reader] {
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

namespace {

// What the ID card read does in the read's course (devices/read/read_skeleton.h).
struct CardSteps {
    // "timout" as kiosks' log readers match it: kept so on purpose.
    static constexpr const char* StoppedLine = "read card timout caused by request stop";
    // A card read by the last attempt is delivered even when a stop follows.
    static constexpr bool StopAfterData = false;

    IDCardReader& device;
    char* buffer;
    std::int32_t type;
    IdCardInfo info;

    auto openCall() const {
        IDCardReader& reader = device;
        return [&reader] { return reader.openDevice(); };
    }
    auto closeCall() const {
        IDCardReader& reader = device;
        return [&reader] { reader.closeDevice(); };
    }
    static std::int32_t openFailed(const TextResult& result) {
        const DeviceError error = result.getError();
        ErrorInfo::logError(ErrorInfo(ErrorInfo::IdCardGroup, error));
        return toStatus(error.code == DeviceError::NotBound ? RetCode::Err_NoFunction
                                                            : RetCode::Err_Device);
    }
    std::int32_t attempt(ReadSession& session) { return readCardOnce(device, info, session); }
    static void end(ReadSession&) {}
    std::int32_t deliver() const { return formatCardText(info, type, buffer); }
};

}  // namespace

std::int32_t runCardRead(IDCardReader& reader, char* buffer, std::int32_t type,
                         std::int32_t secTimeout, std::atomic<bool>& stopFlag, PollClock& clock) {
    ReadSession inline_(clock, stopFlag, secTimeout);
    return runCardRead(reader, buffer, type, inline_);
}

std::int32_t runCardRead(IDCardReader& reader, char* buffer, std::int32_t type,
                         ReadSession& session) {
    CardSteps steps{reader, buffer, type, {}};
    return runRead(steps, session);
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
