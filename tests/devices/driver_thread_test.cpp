// The serial executor that a device's driver calls run on during a read:
// tasks held by latches, so that what the test sees is decided by the order
// of events and never by the time a thread takes.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "devices/read/driver_thread.h"
#include "platform/platform.h"
#include "support/latch.h"

namespace {

using qtest::Latch;

// What the tasks did, in order, and on which threads.
class Journal {
  public:
    void note(const std::string& what) {
        const std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(what);
        threads_.push_back(tavrel::platform::currentThreadId());
    }
    std::vector<std::string> entries() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    std::vector<std::uint64_t> threads() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
    std::vector<std::uint64_t> threads_;
};

using Entries = std::vector<std::string>;

class DriverThreadTest : public ::testing::Test {
  protected:
    // A task that notes name, waits for hold (when given), and opens done.
    DriverThread::Task task(const std::string& name, Latch* hold, Latch* done) {
        return [this, name, hold, done] {
            if (hold != nullptr && !hold->wait()) {
                journal.note(name + " never released");
            }
            journal.note(name);
            if (done != nullptr) {
                done->open();
            }
        };
    }

    Journal journal;
    const std::uint64_t testThread = tavrel::platform::currentThreadId();
};

TEST_F(DriverThreadTest, RunsItsTasksInTurnOnAThreadOfItsOwn) {
    DriverThread thread;
    EXPECT_TRUE(thread.idle());
    Latch hold;
    ASSERT_TRUE(thread.post(task("first", &hold, nullptr)));
    ASSERT_TRUE(thread.post(task("second", nullptr, nullptr)));
    // The first is held: neither has returned, and the thread is busy.
    EXPECT_FALSE(thread.idle());
    EXPECT_EQ(journal.entries(), Entries{});
    hold.open();
    thread.finish(true);  // waits for the queue, then for the thread
    EXPECT_TRUE(thread.idle());
    EXPECT_EQ(journal.entries(), (Entries{"first", "second"}));
    const std::vector<std::uint64_t> threads = journal.threads();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0], testThread);
    EXPECT_EQ(threads[0], threads[1]);
}

TEST_F(DriverThreadTest, StartsAfreshAfterItFinished) {
    DriverThread thread;
    for (const char* name : {"first read", "second read", "third read"}) {
        SCOPED_TRACE(name);
        Latch done;
        ASSERT_TRUE(thread.post(task(name, nullptr, &done)));
        ASSERT_TRUE(done.wait());
        thread.finish(true);
        EXPECT_TRUE(thread.idle());
    }
    EXPECT_EQ(journal.entries(), (Entries{"first read", "second read", "third read"}));
}

TEST_F(DriverThreadTest, ALeftBehindCallRunsItsQueuedCloseAndThenTheDrainedAction) {
    DriverThread thread;
    Latch hold;
    Latch drained;
    struct Drained {
        Journal* journal;
        Latch* latch;
    } what{&journal, &drained};
    ASSERT_TRUE(thread.post(task("stuck call", &hold, nullptr)));
    ASSERT_TRUE(thread.post(task("close", nullptr, nullptr)));
    thread.whenDrained(
        [](void* first, void*) noexcept {
            auto* drainedWhat = static_cast<Drained*>(first);
            drainedWhat->journal->note("drained");
            drainedWhat->latch->open();
        },
        &what, nullptr);
    // Returns with the call still held: the host's thread is not kept.
    thread.finish(false);
    EXPECT_EQ(journal.entries(), Entries{});
    EXPECT_FALSE(thread.idle());

    hold.open();
    ASSERT_TRUE(drained.wait());
    EXPECT_EQ(journal.entries(), (Entries{"stuck call", "close", "drained"}));
    const std::vector<std::uint64_t> threads = journal.threads();
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_NE(threads[2], testThread);  // on the thread that emptied the queue

    // The next read's calls run on a thread again, the one left or a new one.
    Latch done;
    ASSERT_TRUE(thread.post(task("next read", nullptr, &done)));
    ASSERT_TRUE(done.wait());
    thread.finish(true);
    EXPECT_TRUE(thread.idle());
    EXPECT_EQ(journal.entries().back(), "next read");
}

TEST_F(DriverThreadTest, AWaitForItsIdleEndsWhenItsLastTaskReturnsOrAtItsDeadline) {
    DriverThread thread;
    using Clock = std::chrono::steady_clock;
    EXPECT_TRUE(thread.waitIdleUntil(Clock::time_point{}));
    Latch hold;
    ASSERT_TRUE(thread.post(task("held", &hold, nullptr)));
    EXPECT_FALSE(thread.waitIdleUntil(Clock::now() - std::chrono::milliseconds(1)));
    // A minute away: only the task's return ends the wait within the ten
    // seconds the test gives it.
    Latch waiting;
    std::future<bool> waited = std::async(std::launch::async, [&thread, &waiting] {
        waiting.open();
        return thread.waitIdleUntil(Clock::now() + std::chrono::minutes(1));
    });
    ASSERT_TRUE(waiting.wait());
    hold.open();
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(waited.get());
    EXPECT_EQ(journal.entries(), Entries{"held"});
    thread.finish(true);
}

// A process that may start no more threads.
bool noThread(tavrel::platform::Thread&, tavrel::platform::Thread::Entry, void*) {
    return false;
}

TEST_F(DriverThreadTest, WithNoThreadToBeHadAPostIsRefusedAndItsTaskDropped) {
    DriverThread thread;
    thread.startThreadsWith(&noThread);
    EXPECT_FALSE(thread.post(task("refused", nullptr, nullptr)));
    EXPECT_TRUE(thread.idle());
    thread.finish(true);
    EXPECT_EQ(journal.entries(), Entries{});
}

TEST_F(DriverThreadTest, TheDrainedActionOfAnIdleThreadRunsAtOnceWhereItIsGiven) {
    DriverThread thread;
    thread.whenDrained(
        [](void* first, void*) noexcept { static_cast<Journal*>(first)->note("drained"); },
        &journal, nullptr);
    EXPECT_EQ(journal.entries(), Entries{"drained"});
    EXPECT_EQ(journal.threads(), std::vector<std::uint64_t>{testThread});
}

}  // namespace
