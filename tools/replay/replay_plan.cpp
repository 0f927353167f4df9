#include "tools/replay/replay_plan.h"

#include <algorithm>
#include <cstring>

#include "core/driver_contract.h"
#include "log/log_texts.h"
#include "record/json_text.h"
#include "tools/exports/export_table.h"

namespace kiosk {

namespace {

using nlohmann::json;

long long tOf(const json& line) {
    return line["t"].get<long long>();
}

long long endOf(const json& line) {
    return tOf(line) + line["us"].get<long long>();
}

// The reads a stop ends: EndOper by its operation ("all": every one),
// EndQrScan the scan.
bool stops(const json& stop, const std::string& read) {
    if (stop["name"] == "EndQrScan") {
        return read == "QrScan";
    }
    const json& args = stop["args"];
    if (args.empty() || !args[0].is_string()) {
        return false;
    }
    const std::string operation = args[0].get<std::string>();
    return operation == read || (operation == "all" && isReadCall(read));
}

// The device a read polls and the driver function of its attempts; none
// for the card calls that have no driver.
bool readDevice(const std::string& read, const char*& device, const char*& attempt) {
    if (read == "ReadIDCard") {
        device = "id_card";
        attempt = "fnIDCardRead";
        return true;
    }
    if (read == "QrScan") {
        device = "qr_scanner";
        attempt = "fnReadCode";
        return true;
    }
    return false;
}

struct Tie {
    std::size_t driver = NoIndex;  // index into the recording's drivers
    long long into = 0;
};

// The driver call of the read that a stop at t ended (its status -10): the
// read's last attempt, after which it made none. The stop's own line tells
// only when the host called; its flag rose some time within that call, which
// on a busy kiosk can be after the next attempt began: the read's attempts
// say which attempt took it in. To the read that is the same as a stop during
// that attempt, which a replay sends while the call is held, as far into it
// as the host's call came (none when it came before the attempt, all of it
// when after its answer).
Tie tieOf(const Recording& recording, const json& read, long long t) {
    const char* device = nullptr;
    const char* attempt = nullptr;
    Tie tie;
    if (!readDevice(read["name"].get<std::string>(), device, attempt) ||
        read["status"] != tavrel::contract::TimedOut) {
        return tie;
    }
    for (std::size_t i = 0; i < recording.drivers.size(); ++i) {
        const json& call = recording.drivers[i];
        if (call["device"] == device && call["thread"] == read["thread"] &&
            call["function"] == attempt && tOf(call) >= tOf(read) && tOf(call) <= endOf(read) &&
            (tie.driver == NoIndex || tOf(call) > tOf(recording.drivers[tie.driver]))) {
            tie.driver = i;
        }
    }
    if (tie.driver != NoIndex) {
        const json& last = recording.drivers[tie.driver];
        tie.into = std::clamp(t - tOf(last), 0LL, last["us"].get<long long>());
    }
    return tie;
}

}  // namespace

std::string holdName(std::size_t call) {
    return "replay-stop-" + std::to_string(call + 1);
}

ReplayPlan planReplay(const Recording& recording) {
    ReplayPlan plan;
    std::vector<json> calls = recording.exports;
    std::stable_sort(calls.begin(), calls.end(),
                     [](const json& a, const json& b) { return tOf(a) < tOf(b); });
    for (const json& call : calls) {
        const unsigned long long id = call["thread"].get<unsigned long long>();
        const auto known = std::find(plan.threadIds.begin(), plan.threadIds.end(), id);
        PlannedCall planned;
        planned.call = call;
        planned.t = tOf(call);
        planned.thread = static_cast<std::size_t>(known - plan.threadIds.begin());
        if (known == plan.threadIds.end()) {
            plan.threadIds.push_back(id);
            plan.threads.emplace_back();
        }
        plan.threads[planned.thread].push_back(plan.calls.size());
        plan.calls.push_back(std::move(planned));
    }
    std::vector<std::size_t> order(recording.drivers.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return tOf(recording.drivers[a]) < tOf(recording.drivers[b]);
    });
    std::vector<std::size_t> ordinal(recording.drivers.size());
    for (const std::size_t i : order) {
        std::vector<std::size_t>& mine =
            plan.deviceCalls[recording.drivers[i]["device"].get<std::string>()];
        ordinal[i] = mine.size();
        mine.push_back(i);
    }

    // The stops' ties; a driver call held for a stop ends, as far as what
    // waits for it knows, no sooner than the stop.
    std::vector<long long> effectiveEnd(recording.drivers.size());
    for (std::size_t i = 0; i < recording.drivers.size(); ++i) {
        effectiveEnd[i] = endOf(recording.drivers[i]);
    }
    for (PlannedCall& stop : plan.calls) {
        if (!isStop(stop.call)) {
            continue;
        }
        for (std::size_t r = 0; r < plan.calls.size() && stop.read == NoIndex; ++r) {
            const json& read = plan.calls[r].call;
            if (read["thread"] != stop.call["thread"] &&
                stops(stop.call, read["name"].get<std::string>()) && tOf(read) <= stop.t &&
                stop.t <= endOf(read)) {
                stop.read = r;
            }
        }
        if (stop.read == NoIndex) {
            continue;
        }
        const json& read = plan.calls[stop.read].call;
        if (read["status"] != tavrel::contract::TimedOut) {
            // The read ended otherwise (a card came): the stop reached it
            // too late to matter, and goes once the read has returned.
            stop.afterRead = true;
            continue;
        }
        const Tie tie = tieOf(recording, read, stop.t);
        if (tie.driver != NoIndex) {
            stop.device = recording.drivers[tie.driver]["device"].get<std::string>();
            stop.held = ordinal[tie.driver];
            stop.into = tie.into;
            effectiveEnd[tie.driver] = std::max(effectiveEnd[tie.driver], stop.t + 1);
        }
    }

    for (PlannedCall& planned : plan.calls) {
        planned.returned.assign(plan.threads.size(), 0);
        for (std::size_t u = 0; u < plan.threads.size(); ++u) {
            if (u == planned.thread) {
                continue;
            }
            for (const std::size_t other : plan.threads[u]) {
                planned.returned[u] += endOf(plan.calls[other].call) <= planned.t ? 1 : 0;
            }
        }
        for (const auto& device : plan.deviceCalls) {
            std::size_t begun = 0;
            std::size_t ended = 0;
            for (const std::size_t i : device.second) {
                begun += tOf(recording.drivers[i]) < planned.t ? 1 : 0;
                ended += effectiveEnd[i] <= planned.t ? 1 : 0;
            }
            planned.begun[device.first] = begun;
            planned.ended[device.first] = ended;
        }
    }

    // The shut-down begins with the row above the end banner's title.
    plan.logsBeforeShutDown = recording.logs.size();
    for (std::size_t i = 0; i < recording.logs.size(); ++i) {
        const std::string text = tavrel::record::textBytes(recording.logs[i]["text"]);
        if (text.find(tavrel::log::texts::EndBannerTitle) != std::string::npos) {
            plan.logsBeforeShutDown = i > 0 ? i - 1 : 0;
            break;
        }
    }
    return plan;
}

json replayScenario(const Recording& recording, const ReplayPlan& plan, const std::string& source) {
    json scenario{{"description", "replay of " + source}};
    for (const auto& device : plan.deviceCalls) {
        for (std::size_t k = 0; k < device.second.size(); ++k) {
            const json& call = recording.drivers[device.second[k]];
            json answer{{"delay_us", call["us"]}};
            for (const char* key : {"ret", "report", "wrote"}) {
                if (call.contains(key)) {
                    answer[key] = call[key];
                }
            }
            for (std::size_t c = 0; c < plan.calls.size(); ++c) {
                const PlannedCall& stop = plan.calls[c];
                if (stop.held != k || stop.device != device.first) {
                    continue;
                }
                answer["hold_until_file"] = holdName(c);
                // The kiosk's read took the answer after the stop: the call
                // returns as soon as the stop has been sent. One it left
                // behind takes its whole time.
                if (endOf(call) <= endOf(plan.calls[stop.read].call)) {
                    answer["delay_us"] = 0;
                }
            }
            scenario[device.first]["script"][call["function"].get<std::string>()].push_back(
                std::move(answer));
        }
    }
    return scenario;
}

}  // namespace kiosk
