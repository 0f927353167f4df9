/*
 * Opens, reads and closes the card reader through the base class's call helpers, with open and
 * close sharing the opened flag. A read hands the driver slices of one zeroed block and copies the
 * texts out afterwards.
 */
#include "devices/id_card/id_card_reader.h"

#include <memory>

#include "devices/buffer_text.h"

TextResult IDCardReader::openDevice() {
    return openOnce(opened, deviceOpen);
}

void IDCardReader::closeDevice() {
    const TextResult result = closeOnce(opened, deviceClose);
    if (result.hasError()) {
        ErrorInfo::logError(ErrorInfo(ErrorInfo::IdCardGroup, result.getError()));
    }
}

TextResult IDCardReader::readIdCardInfo(IdCardInfo& info) {
    // On the heap: host threads may have small stacks.
    const std::unique_ptr<char[]> block(new char[BlockSize]());
    char extra[ExtraBufferSize] = {};
    std::int32_t number = 0;
    char* const b = block.get();
    TextResult result =
        invoke("readIdCardInfo", DeviceError::FirstWorkFailed, idCardRead, b + TextOffsets[0],
               b + TextOffsets[1], b + TextOffsets[2], b + TextOffsets[3], b + TextOffsets[4],
               b + TextOffsets[5], b + TextOffsets[6], b + TextOffsets[7], b + TextOffsets[8],
               b + Buffer10Offset, b + Buffer11Offset, &number, extra);
    // A failed read leaves info as it was.
    if (result.hasValue()) {
        takeTexts(b, info);
    }
    return result;
}

void IDCardReader::takeTexts(const char* block, IdCardInfo& info) {
    for (std::size_t k = 0; k < info.texts.size(); ++k) {
        // The size keeps a text without a zero byte out of its neighbour: k = 1 covers bytes 256
        // to 287, and k = 2 starts at 288.
        info.texts[k] = bufferText(block + TextOffsets[k], TextSizes[k]);
    }
}
