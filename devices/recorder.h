#pragma once

// The recording of one driver call (record/recording.h), made where the
// device layer calls its drivers (DeviceLibrary::call and invoke): the
// arguments as the driver got them, what it returned and what it wrote into
// the buffers it was given. Off, it costs one relaxed load.

#include <cstdint>
#include <string>
#include <type_traits>

#include "core/acting_thread.h"
#include "platform/platform.h"
#include "record/recording.h"

namespace tavrel::record {

// What a function that returns nothing hands to DriverCallRecord::finish.
struct NoValue {};

// How the recording treats a buffer the driver writes into: its size (0:
// unknown, nothing recorded) and whether what it holds is personal.
struct BufferRule {
    enum class Content { Text, CardText, Code, Unread };
    std::size_t size = 0;
    Content content = Content::Unread;
};
// The rule of argument position of function in the driver at driverPath.
BufferRule bufferRule(const std::string& driverPath, const char* function, std::size_t position);
// The device's scenario section name for the driver at driverPath
// ("id_card", ...), or the driver's file name when it is none of the four.
std::string deviceOf(const std::string& driverPath);
// The report text of a text-reporting function: null, a string of its
// units when they are all ASCII, else the array of its UTF-16 units.
nlohmann::json reportValue(const platform::DriverChar* report);
// The bytes of a buffer the driver may have written, up to its last
// non-zero byte (our buffers start zeroed), masked as its rule says.
nlohmann::json writtenText(const char* buffer, const BufferRule& rule);

class DriverCallRecord {
  public:
    DriverCallRecord(const std::string& driverPath, const char* function) noexcept
        : on_(isOn()), path_(driverPath), function_(function) {
        if (on_) {
            start_ = sinceStart();
        }
    }
    DriverCallRecord(const DriverCallRecord&) = delete;
    DriverCallRecord& operator=(const DriverCallRecord&) = delete;

    // As the driver is called: a recording that ends while the driver has
    // the call (a process killed in a stuck driver) still names it.
    void begin() const noexcept {
        if (!on_) {
            return;
        }
        try {
            writeLine(
                {{"kind", "driver_start"},
                 {"t", start_},
                 {"thread", actingForThread != 0 ? actingForThread : platform::currentThreadId()},
                 {"device", deviceOf(path_)},
                 {"function", function_}});
        } catch (...) {
            // Recording never fails a call; the line is lost.
        }
    }

    template <class Value, class... Args>
    void finish(const Value& value, Args... args) const noexcept {
        if (!on_) {
            return;
        }
        try {
            const std::int64_t length = sinceStart() - start_;
            nlohmann::json line{
                {"kind", "driver"},
                {"t", start_},
                {"thread", actingForThread != 0 ? actingForThread : platform::currentThreadId()},
                {"device", deviceOf(path_)},
                {"function", function_}};
            nlohmann::json arguments = nlohmann::json::array();
            nlohmann::json wrote = nlohmann::json::object();
            std::size_t position = 0;
            (describe(arguments, wrote, position++, args), ...);
            line["args"] = std::move(arguments);
            if constexpr (std::is_integral_v<Value>) {
                line["ret"] = value;
            } else if constexpr (std::is_same_v<Value, const platform::DriverChar*>) {
                line["report"] = reportValue(value);
            }
            if (!wrote.empty()) {
                line["wrote"] = std::move(wrote);
            }
            line["us"] = length;
            writeLine(line);
        } catch (...) {
            // Recording never fails a call; the line is lost.
        }
    }

  private:
    template <class Arg>
    void describe(nlohmann::json& arguments, nlohmann::json& wrote, std::size_t position,
                  Arg arg) const {
        if constexpr (std::is_same_v<Arg, char>) {
            arguments.push_back(static_cast<unsigned char>(arg));
        } else if constexpr (std::is_integral_v<Arg>) {
            arguments.push_back(arg);
        } else if constexpr (std::is_same_v<Arg, const char*>) {
            arguments.push_back(arg != nullptr ? textValue(arg) : nlohmann::json(nullptr));
        } else if constexpr (std::is_same_v<Arg, char*>) {
            const BufferRule rule = bufferRule(path_, function_, position);
            arguments.push_back({{"buffer", rule.size}});
            if (rule.size > 0 && rule.content != BufferRule::Content::Unread) {
                wrote[std::to_string(position)] = writtenText(arg, rule);
            }
        } else if constexpr (std::is_same_v<Arg, std::int32_t*>) {
            arguments.push_back("int32*");
            if (arg != nullptr) {
                wrote[std::to_string(position)] = *arg;
            }
        } else {
            arguments.push_back(arg != nullptr ? nlohmann::json("pointer") : nullptr);
        }
    }

    const bool on_;
    const std::string& path_;
    const char* const function_;
    std::int64_t start_ = 0;
};

}  // namespace tavrel::record
