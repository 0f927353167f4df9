#pragma once

// The recording of one exported call: made on the call's frame (runExport in
// api/call_frame.h) with the items of its trace line, so that a replay can
// make the same call: the first item is the call's name, and the items after
// it alternate between a label (" type = ") and an argument.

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
    void finish(std::int32_t status, const Name& name, const Items&... items) const noexcept {
        if (!on_) {
            return;
        }
        try {
            nlohmann::json args = nlohmann::json::array();
            std::size_t position = 0;
            (addArgument(args, position++, items), ...);
            writeLine(
                {{"kind", "export"},
                 {"t", start_},
                 {"thread", actingForThread != 0 ? actingForThread : platform::currentThreadId()},
                 {"name", std::string(name)},
                 {"args", std::move(args)},
                 {"status", status},
                 {"us", sinceStart() - start_}});
        } catch (...) {
            // Recording never fails a call; the line is lost.
        }
    }

  private:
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
