// What putting a read's driver calls on the device's driver thread costs: one
// read of three instant driver calls (open, read, close), made inline on the
// calling thread as the library once did, and on a read lane as it does now.
// The floor is what any hand-off to another thread costs at least: starting
// and joining one thread that runs the three calls. LaneReadStart times how
// long after the host's call the driver's open is entered (inline: at once).
// The goal: a read starts at most 100 µs later than inline.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "devices/read/driver_thread.h"
#include "devices/read/poll_clock.h"
#include "devices/read/read_session.h"
#include "devices/read/stop_requests.h"

namespace {

// An instant driver call that the compiler cannot drop.
int driverCall(std::atomic<int>& calls) {
    return calls.fetch_add(1, std::memory_order_relaxed);
}

void oneRead(ReadSession& session, std::atomic<int>& calls) {
    if (!session.begin()) {
        return;
    }
    benchmark::DoNotOptimize(session.run<int>("fnDeviceOpen", [&] { return driverCall(calls); }));
    benchmark::DoNotOptimize(session.run<int>("fnIDCardRead", [&] { return driverCall(calls); }));
    session.finish("fnDeviceClose", [&] { (void)driverCall(calls); });
}

void InlineRead(benchmark::State& state) {
    std::atomic<int> calls{0};
    for (auto _ : state) {
        ReadSession session;
        oneRead(session, calls);
    }
    state.counters["driver_calls"] = calls.load();
}
BENCHMARK(InlineRead);

void LaneRead(benchmark::State& state) {
    std::atomic<int> calls{0};
    ReadLane lane;
    StopRequests requests;
    SteadyPollClock clock(requests);
    const std::atomic<bool> stop{false};
    for (auto _ : state) {
        ReadSession session(lane, requests, clock, stop, 5, "ReadIDCard");
        oneRead(session, calls);
    }
    state.counters["driver_calls"] = calls.load();
}
BENCHMARK(LaneRead)->UseRealTime();

// How long after the host's call the driver's open is entered, the read's
// start as the driver sees it: on a lane, a thread's start and one hand-off.
void LaneReadStart(benchmark::State& state) {
    std::atomic<int> calls{0};
    ReadLane lane;
    StopRequests requests;
    SteadyPollClock clock(requests);
    const std::atomic<bool> stop{false};
    for (auto _ : state) {
        const auto before = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point entered;
        ReadSession session(lane, requests, clock, stop, 5, "ReadIDCard");
        if (session.begin()) {
            benchmark::DoNotOptimize(session.run<int>("fnDeviceOpen", [&] {
                entered = std::chrono::steady_clock::now();
                return driverCall(calls);
            }));
            session.finish("fnDeviceClose", [&] { (void)driverCall(calls); });
        }
        state.SetIterationTime(std::chrono::duration<double>(entered - before).count());
    }
    state.counters["driver_calls"] = calls.load();
}
BENCHMARK(LaneReadStart)->UseManualTime();

void ThreadFloor(benchmark::State& state) {
    std::atomic<int> calls{0};
    for (auto _ : state) {
        std::thread thread([&] {
            benchmark::DoNotOptimize(driverCall(calls));
            benchmark::DoNotOptimize(driverCall(calls));
            (void)driverCall(calls);
        });
        thread.join();
    }
    state.counters["driver_calls"] = calls.load();
}
BENCHMARK(ThreadFloor)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
