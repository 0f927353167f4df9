// A read whose closing call finds no memory to be queued on its driver
// thread: the read fails with the library's internal error and one line,
// and the close is still made. This program replaces the global allocation
// functions so that a test can make them fail on one thread; it holds no
// other test.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "devices/read/read_skeleton.h"
#include "driver_fixture.h"
#include "fake_poll_clock.h"
#include "platform/platform.h"

namespace {

// Set on a thread, every allocation of that thread fails.
thread_local bool failAllocations = false;

void* allocate(std::size_t size) {
    if (failAllocations) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace

// Every form the program may call, so that all memory comes from malloc and
// goes back to free (a sanitizer's allocator holds the two apart otherwise).
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return failAllocations ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return failAllocations ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using Lines = std::vector<std::string>;

// What the driver calls did, and on which threads.
struct Journal {
    std::mutex mutex;
    Lines calls;
    std::vector<std::uint64_t> threads;

    void note(const char* call) {
        const std::lock_guard<std::mutex> lock(mutex);
        calls.emplace_back(call);
        threads.push_back(tavrel::platform::currentThreadId());
    }
};

// A device that is always there, named as the drivers' functions are.
struct Device {
    struct Function {
        const char* name;
    };
    Function deviceOpen{"fnDeviceOpen"};
    Function deviceClose{"fnDeviceClose"};
    static bool isLoaded() { return true; }
};

// A read that finds its data on the first attempt; its close is handed to
// the session while the host's thread gets no memory.
struct Steps {
    static constexpr const char* StoppedLine = "stopped";
    static constexpr bool StopAfterData = false;

    Device& device;
    Journal& journal;

    auto openCall() const {
        Journal* const calls = &journal;
        return [calls] {
            calls->note("fnDeviceOpen");
            return TextResult::ofValue(std::string());
        };
    }
    auto closeCall() const {
        Journal* const calls = &journal;
        failAllocations = true;
        return [calls] {
            failAllocations = false;
            calls->note("fnDeviceClose");
        };
    }
    static std::int32_t openFailed(const TextResult&) { return -3; }
    std::int32_t attempt(ReadSession& session) {
        Journal* const calls = &journal;
        const std::optional<int> read = session.run<int>("fnRead", [calls] {
            calls->note("fnRead");
            return 0;
        });
        return read ? *read : LeftBehind;
    }
    static void end(ReadSession&) {}
    static std::int32_t deliver() { return 4; }
};

using ReadMemoryTest = DriverTest;

TEST_F(ReadMemoryTest, NoMemoryToQueueTheCloseFailsTheReadWithAnInternalErrorAndALine) {
    ReadLane lane;
    StopRequests requests;
    FakePollClock clock(requests);
    const std::atomic<bool> flag{false};
    Device device;
    Journal journal;
    Steps steps{device, journal};
    const std::size_t before = logBodies().size();
    std::int32_t status = 0;
    {
        ReadSession session(lane, requests, clock, flag, 5, "ReadIDCard");
        status = runRead(steps, session);
    }
    failAllocations = false;
    EXPECT_EQ(status, -12);
    EXPECT_EQ(errorLinesFrom(before),
              Lines{"[Err] internal error: no memory for the calls that end ReadIDCard"});
    // The close was made all the same, here, since nothing was left behind.
    EXPECT_EQ(journal.calls, (Lines{"fnDeviceOpen", "fnRead", "fnDeviceClose"}));
    ASSERT_EQ(journal.threads.size(), 3u);
    EXPECT_NE(journal.threads[1], tavrel::platform::currentThreadId());
    EXPECT_EQ(journal.threads[2], tavrel::platform::currentThreadId());
    EXPECT_FALSE(lane.claimed);
    EXPECT_TRUE(lane.thread.idle());
}

}  // namespace
