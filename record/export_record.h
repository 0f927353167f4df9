#pragma once

// The recording of one exported call: made on the call's frame (runExport in
// api/call_frame.h) with the items of its trace line, so that a replay can
// make the same call: the first item is the call's name, and the items after
// it alternate between a label (" type = ") and an argument. The call is
// recorded twice: as it starts (so that a recording cut off by a crash or a
// hang shows the call it ended in) and as it returns.
//
// A text the host passed as a null pointer reaches the trace as NullText
// (the log shows it as the empty text) and the recording as null. Pointers
// the trace does not show (a reading call's buffer, TicketNumScan's ticket)
// are noted by the export with CallPointers for the call's frame.

#include <cstdint>
#include <string>
#include <type_traits>

#include "core/acting_thread.h"
#include "platform/platform.h"
#include "record/recording.h"

namespace tavrel::record {

// The trace's text for a null text pointer: empty, told apart by address.
inline constexpr char NullText[] = "";

// Whether each pointer argument of the exported call under way on this
// thread was given; set by CallPointers around the call's frame.
struct PointerArguments {
    std::size_t count = 0;
    bool given[2] = {false, false};
};
inline thread_local PointerArguments callPointers;

class CallPointers {
  public:
    template <class... Pointers>
    explicit CallPointers(const Pointers*... pointers) noexcept {
        static_assert(sizeof...(Pointers) <= 2, "room for two pointers");
        if (isOn()) {
            std::size_t at = 0;
            ((callPointers.given[at++] = pointers != nullptr), ...);
            callPointers.count = at;
        }
    }
    ~CallPointers() { callPointers.count = 0; }
    CallPointers(const CallPointers&) = delete;
    CallPointers& operator=(const CallPointers&) = delete;
};

class ExportRecord {
  public:
    ExportRecord() noexcept : on_(isOn()) {
        if (on_) {
            start_ = sinceStart();
            pointers_ = callPointers;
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
        nlohmann::json line{
            {"kind", kind},
            {"t", start_},
            {"thread", actingForThread != 0 ? actingForThread : platform::currentThreadId()},
            {"name", std::string(name)},
            {"args", std::move(args)}};
        if (pointers_.count > 0) {
            nlohmann::json given = nlohmann::json::array();
            for (std::size_t i = 0; i < pointers_.count; ++i) {
                given.push_back(pointers_.given[i]);
            }
            line["pointers"] = std::move(given);
        }
        return line;
    }

    template <class Item>
    static void addArgument(nlohmann::json& args, std::size_t position, const Item& item) {
        if (position % 2 == 0) {
            return;  // a label
        }
        if constexpr (std::is_arithmetic_v<Item>) {
            args.push_back(item);
        } else if constexpr (std::is_same_v<Item, const char*>) {
            args.push_back(item == NullText ? nlohmann::json(nullptr)
                                            : textValue(std::string(item)));
        } else {
            args.push_back(textValue(std::string(item)));
        }
    }

    const bool on_;
    std::int64_t start_ = 0;
    PointerArguments pointers_;
};

}  // namespace tavrel::record
