#pragma once

// The replay's host: makes a recording's exported calls against the
// library in a replay's kiosk folder as its plan says
// (tools/replay/replay_plan.h), each recorded host thread on a thread of its
// own, and watches the replay's own recording for the events the calls wait
// for.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "record/json_text.h"
#include "tools/exports/export_table.h"
#include "tools/exports/host_library.h"
#include "tools/replay/recording_file.h"
#include "tools/replay/replay_compare.h"
#include "tools/replay/replay_folder.h"
#include "tools/replay/replay_plan.h"

namespace kiosk {

// How long a replay waits for any one event of the kiosk's before it takes
// the replay for one that went its own way (the comparison then says where),
// beyond the longest driver call of the recording.
constexpr auto EventWait = std::chrono::seconds(10);

class Replayer {
  public:
    Replayer(const Exports& exports, const Recording& recording, const ReplayPlan& plan,
             const std::filesystem::path& fresh, double speed)
        : exports_(exports),
          recording_(recording),
          plan_(plan),
          fresh_(fresh),
          speed_(speed),
          progress_(fresh),
          returned_(plan.threads.size(), 0),
          ids_(plan.threads.size(), 0) {
        long long longest = 0;
        for (const nlohmann::json& call : recording.drivers) {
            longest = std::max(longest, call["us"].get<long long>());
        }
        patience_ = EventWait + std::chrono::microseconds(longest);
    }

    void run() {
        begin_ = std::chrono::steady_clock::now();
        std::thread watcher([this] { watch(); });
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < plan_.threads.size(); ++k) {
            threads.emplace_back([this, k] { runThread(k); });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        // What the kiosk did after its last call returned (a driver call
        // that returned after its read had ended, the close behind it and
        // their lines) happens here too before the library goes.
        waitFor([this] {
            for (const auto& device : plan_.deviceCalls) {
                if (progress_.ended(device.first) < device.second.size()) {
                    return false;
                }
            }
            return progress_.logs() >= plan_.logsBeforeShutDown;
        });
        {
            std::lock_guard<std::mutex> lock(mutex_);
            watching_ = false;
        }
        watcher.join();
    }

    // The replay's thread ids and the kiosk's that each stood for.
    ThreadMap threadMap() const {
        ThreadMap map;
        for (std::size_t k = 0; k < ids_.size(); ++k) {
            map[ids_[k]] = plan_.threadIds[k];
        }
        return map;
    }

  private:
    std::chrono::microseconds scaled(long long us) const {
        return std::chrono::microseconds(static_cast<long long>(static_cast<double>(us) / speed_));
    }

    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (watching_) {
            if (progress_.update()) {
                changed_.notify_all();
            }
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.lock();
        }
    }

    // Waits until ready() holds (under the lock); a replay that has gone its
    // own way waits no more.
    template <class Ready>
    void waitFor(Ready&& ready) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (diverged_) {
            return;
        }
        if (!changed_.wait_for(lock, patience_, ready)) {
            diverged_ = true;
        }
    }

    // The place of the call calls[index] in its thread's calls.
    std::size_t placeInThread(std::size_t index) const {
        const std::vector<std::size_t>& mine = plan_.threads[plan_.calls[index].thread];
        return static_cast<std::size_t>(std::find(mine.begin(), mine.end(), index) - mine.begin());
    }

    bool hasReturned(std::size_t index) const {
        return returned_[plan_.calls[index].thread] > placeInThread(index);
    }

    void runThread(std::size_t k) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ids_[k] = tavrel::platform::currentThreadId();
        }
        for (const std::size_t index : plan_.threads[k]) {
            const PlannedCall& planned = plan_.calls[index];
            std::this_thread::sleep_until(begin_ + scaled(planned.t));
            waitFor([&] {
                for (std::size_t u = 0; u < returned_.size(); ++u) {
                    if (returned_[u] < planned.returned[u]) {
                        return false;
                    }
                }
                for (const auto& device : planned.begun) {
                    if (progress_.begun(device.first) < device.second ||
                        progress_.ended(device.first) < planned.ended.at(device.first)) {
                        return false;
                    }
                }
                return true;
            });
            if (planned.held != NoIndex) {
                // Sent while the driver holds the call it came in, as far
                // into it as on the kiosk; the call goes on once it is sent.
                waitFor([&] {
                    return progress_.begun(planned.device) > planned.held ||
                           hasReturned(planned.read);
                });
                std::this_thread::sleep_for(std::chrono::microseconds(planned.into));
                call(planned.call);
                std::string error;
                (void)writeBytes(fresh_ / std::filesystem::u8path(holdName(index)), "", error);
            } else if (planned.afterRead) {
                waitFor([&] { return hasReturned(planned.read); });
                call(planned.call);
            } else if (planned.read != NoIndex) {
                // Once the read it stopped has taken its stop ticket (its
                // start is recorded after it).
                const std::size_t place = placeInThread(planned.read);
                const std::size_t reader = plan_.calls[planned.read].thread;
                waitFor([&] {
                    return progress_.started(ids_[reader]) > place || hasReturned(planned.read);
                });
                call(planned.call);
            } else {
                call(planned.call);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++returned_[k];
            }
            changed_.notify_all();
        }
    }

    // The recorded call made again through the export table: each argument
    // as its parameter's kind takes it, a null text or pointer as null.
    void call(const nlohmann::json& recorded) const {
        const auto found = exportCalls().find(recorded["name"].get<std::string>());
        if (found == exportCalls().end() || !found->second.bound(exports_)) {
            return;
        }
        const ExportCall& exported = found->second;
        const nlohmann::json& args = recorded["args"];
        const nlohmann::json pointers = recorded.value("pointers", nlohmann::json::array());
        const bool pointerGiven = pointers.empty() || pointers[0] == true;
        std::vector<char> buffer(256 * 1024);
        std::vector<std::string> texts(exported.parameters.size());
        CallArguments arguments(exported.parameters.size());
        std::size_t next = 0;  // the recorded argument
        for (std::size_t i = 0; i < exported.parameters.size(); ++i) {
            const ParameterKind kind = exported.parameters[i].kind;
            const nlohmann::json value = kind != ParameterKind::Ticket && next < args.size()
                                             ? args[next++]
                                             : nlohmann::json();
            switch (kind) {
                case ParameterKind::Text:
                    texts[i] = tavrel::record::textBytes(value);
                    arguments[i].text = value.is_null() ? nullptr : texts[i].c_str();
                    break;
                case ParameterKind::Number:
                    arguments[i].number = value.is_number_integer() ? value.get<std::int32_t>() : 0;
                    break;
                case ParameterKind::Ticket:
                    arguments[i].pointer = !recorded.contains("pointers")
                                               ? ticketArgument(recorded, buffer.data())
                                           : pointerGiven ? buffer.data()
                                                          : nullptr;
                    break;
            }
        }
        char* const readInto = exported.reads && !pointerGiven ? nullptr : buffer.data();
        (void)exported.call(exports_, arguments, readInto);
    }

    // A recording of version 1 does not show TicketNumScan's ticket
    // argument; the driver's call shows whether it was null.
    void* ticketArgument(const nlohmann::json& recorded, void* some) const {
        const long long from = recorded["t"].get<long long>();
        const long long to = from + recorded["us"].get<long long>();
        for (const nlohmann::json& call : recording_.drivers) {
            const long long t = call["t"].get<long long>();
            if (call["function"] == "TicketNumScan" && t >= from && t <= to &&
                !call["args"].empty()) {
                return call["args"][0].is_null() ? nullptr : some;
            }
        }
        return some;
    }

    const Exports& exports_;
    const Recording& recording_;
    const ReplayPlan& plan_;
    const std::filesystem::path fresh_;
    const double speed_;
    std::chrono::steady_clock::duration patience_{};
    std::chrono::steady_clock::time_point begin_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Under mutex_:
    ReplayProgress progress_;
    std::vector<std::size_t> returned_;  // of each thread, its calls returned
    std::vector<unsigned long long> ids_;
    bool watching_ = true;
    bool diverged_ = false;
};

}  // namespace kiosk
