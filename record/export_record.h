#pragma once

// The recording of one exported call: made on the call's frame (runExport in
// api/call_frame.h) with the items of its trace line, so that a replay can
// make the same call: the first item is the call's name, and the items after
// it alternate between a label (" type = ") and an argument. The call is
// recorded twice: as it starts (so that a recording cut off by a crash or a
// hang shows the call it ended in) and as it returns.

#include <cstdint>
#include <string>
#include <type_traits>

#include "core/acting_thread.h"
#include "platform/platform.h"
#include "record/recording.h"

namespace tavrel::record {

class ExportRecord {
  public:
    ExportRecord() noexcept : on_(isOn()) {
        if (on_) {
            start_ = sinceStart();
        }
    }
    ExportRecord(const ExportRecord&) = delete;
    ExportRecord& operator=(const ExportRecord&) = delete;

    template <class Name, class... Items>
    void start(const Name& name, const Items&... items) const noexcept {
        if (!on_) {
            return;
        }
        try {
            writeLine(line("export_start", name, items...));
        } catch (...) {
            // Recording never fails a call; the line is lost.
        }
    }

    template <class Name, class... Items>
    void finish(std::int32_t status, const Name& name, const Items&... items) const noexcept {
        if (!on_) {
            return;
        }
        try {
            nlohmann::json ended = line("export", name, items...);
            ended["status"] = status;
            ended["us"] = sinceStart() - start_;
            writeLine(ended);
        } catch (...) {
            // Recording never fails a call; the line is lost.
        }
    }

  private:
    template <class Name, class... Items>
    nlohmann::json line(const char* kind, const Name& name, const Items&... items) const {
        nlohmann::json args = nlohmann::json::array();
        std::size_t position = 0;
        (addArgument(args, position++, items), ...);
        return {{"kind", kind},
                {"t", start_},
                {"thread", actingForThread != 0 ? actingForThread : platform::currentThreadId()},
                {"name", std::string(name)},
                {"args", std::move(args)}};
    }

    template <class Item>
    static void addArgument(nlohmann::json& args, std::size_t position, const Item& item) {
        if (position % 2 == 0) {
            return;  // a label
        }
        if constexpr (std::is_arithmetic_v<Item>) {
            args.push_back(item);
        } else {
            args.push_back(textValue(std::string(item)));
        }
    }

    const bool on_;
    std::int64_t start_ = 0;
};

}  // namespace tavrel::record
