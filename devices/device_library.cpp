#include "devices/device_library.h"

#include "devices/buffer_text.h"
#include "log/logger.h"

namespace {

// Number 126 with the text "not found" gives "126 (not found)"; without a text the number stands
// alone.
std::string errorNumberText(const tavrel::platform::LastError& error) {
    std::string text = std::to_string(error.number);
    if (!error.text.empty()) {
        text += " (" + error.text + ")";
    }
    return text;
}

}  // namespace

tavrel::MessagesResult DeviceLibrary::load() {
    // Lets calls in again after an earlier unload(), including one that failed and kept the
    // module.
    closing_ = false;
    if (module == nullptr) {
        module = tavrel::platform::loadLibrary(path);
        if (module == nullptr) {
            return tavrel::MessagesResult::ofError(
                std::string(tavrel::log::texts::LoadFailed) + tavrel::platform::systemText(path) +
                ", last win err " + errorNumberText(tavrel::platform::lastError()));
        }
    }
    tavrel::Messages missing;
    // Runs for an already loaded module too, so a repeated load() looks every name up afresh.
    for (DeviceFunctionSlot* function : functions_) {
        function->address = tavrel::platform::findFunction(module, function->name);
        if (function->address == nullptr) {
            missing.push_back(std::string(tavrel::log::texts::FunctionMissing) + function->name);
        }
    }
    return tavrel::MessagesResult::ofValue(std::move(missing));
}

tavrel::MessagesResult DeviceLibrary::unload(std::chrono::steady_clock::time_point deadline) {
    closing_ = true;
    if (!inside_.waitForNone(deadline)) {
        return tavrel::MessagesResult::ofError("can't FreeLibrary " +
                                               tavrel::platform::systemText(path) +
                                               ", a driver call is still inside it");
    }
    if (module != nullptr) {
        if (!tavrel::platform::freeLibrary(module)) {
            return tavrel::MessagesResult::ofError(
                std::string(tavrel::log::texts::FreeFailed) + tavrel::platform::systemText(path) +
                ", last win err " + errorNumberText(tavrel::platform::lastError()));
        }
        module = nullptr;
    }
    for (DeviceFunctionSlot* function : functions_) {
        function->address = nullptr;
    }
    return tavrel::MessagesResult::ofValue({});
}

void DeviceLibrary::logResult(const tavrel::MessagesResult& result) {
    tavrel::log::Logger& logger = tavrel::log::processLogger();
    if (result.hasError()) {
        logger.writeError(result.getError());
        return;
    }
    // A result given neither value nor error writes nothing; getValue() would throw on it.
    if (result.hasValue()) {
        for (const std::string& message : result.getValue()) {
            logger.writeError(message);
        }
    }
}

TextResult DeviceLibrary::notBound(const char* context, const char* name) {
    return TextResult::ofError(
        {DeviceError::NotBound, context, std::string(name) + tavrel::log::texts::NotBound});
}

TextResult DeviceLibrary::refused(const char* context, std::int32_t failCode, const char* name) {
    return TextResult::ofError({failCode, context, std::string(name) + BeingReleased});
}

TextResult DeviceLibrary::fromTextReport(const char* context, std::int32_t failCode,
                                         const char* name, const DriverChar* report) {
    // A null report is outside the drivers' contract. It does not say that
    // the call worked (that is the empty text), so it counts as the
    // function's failure, and it is never read.
    if (report == nullptr) {
        return TextResult::ofError(
            {failCode, context, std::string("fail ") + name + ": " + NullReportText});
    }
    if (report[0] == 0) {
        return TextResult::ofValue(std::string());
    }
    return TextResult::ofError(
        {failCode, context,
         std::string("fail ") + name + ": " + tavrel::platform::toMultibyte(report)});
}

TextResult DeviceLibrary::fromBufferReport(const char* context, std::int32_t failCode,
                                           const char* name, const char* buffer) {
    // invoke() zeroes the buffer beforehand, so a driver that writes nothing counts as success.
    std::string text = bufferText(buffer, ErrorBufferSize);
    if (text.empty()) {
        return TextResult::ofValue(std::string());
    }
    return TextResult::ofError({failCode, context, std::string("fail ") + name + ": " + text});
}
