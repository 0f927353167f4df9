#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/platform.h"

// The thread that a device's driver is called on during a card read or a
// code scan, so that the host's thread can give up on a driver call that
// sticks and return by its time limit or stop. Tasks run one at a time in
// the order they were posted: a read that follows a stuck one reaches the
// driver only after the stuck call and its read's close.
//
// The thread runs only while there is work: it is started by the first task
// and ends when told to (finish) once its queue is empty. A thread that is
// still busy when finish is called ends by itself when it is done, and is
// let go of by the next post or finish; one that never gets done (a driver
// that never returns) is left to the process's end.
//
// The destructor never waits for the thread: it runs at the library's
// unload, on Windows under the loader lock, which a thread on its way out
// (ExitThread) waits for. A thread that still runs holds the library
// (platform::Thread), so none of its code is unmapped under it.
class DriverThread {
  public:
    using Task = std::function<void()>;

    DriverThread() = default;
    ~DriverThread();
    DriverThread(const DriverThread&) = delete;
    DriverThread& operator=(const DriverThread&) = delete;

    // Queues task behind the others, starting the thread when none runs.
    // False when no thread could be started; the task is then dropped.
    [[nodiscard]] bool post(Task task);
    // Ends the thread: joined at once when it is idle (after its queue has
    // run, when waitForQueue), else by itself once its queue has run.
    void finish(bool waitForQueue);
    // Whether no task is queued or running.
    bool idle();
    // Waits until it is idle or deadline has come; whether it is idle.
    bool waitIdleUntil(std::chrono::steady_clock::time_point deadline);
    // Runs action(first, second) once the queue has run (at once when it is
    // idle now), on the thread that empties it. Holds one action; takes no
    // memory, so that it may be called where nothing may fail.
    using Action = void (*)(void* first, void* second) noexcept;
    void whenDrained(Action action, void* first, void* second) noexcept;
    // How the thread is started: platform::Thread::start, or in a test one
    // that fails, as a process that may start no more threads does.
    using Starter = bool (*)(tavrel::platform::Thread& thread,
                             tavrel::platform::Thread::Entry entry, void* argument);
    void startThreadsWith(Starter starter) noexcept { starter_ = starter; }
    // In the child of a fork: the thread is not there, and its locks may
    // have been held by threads that are not there either. Starts afresh;
    // the tasks it held are dropped unrun (their memory is left).
    void forgetInChild() noexcept;

  private:
    static void main(void* self);
    static bool startThread(tavrel::platform::Thread& thread, tavrel::platform::Thread::Entry entry,
                            void* argument);
    void loop();
    // Serialises starting and joining; never held while a task runs.
    std::mutex control_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable drained_;
    std::deque<Task> queue_;
    Action drainedAction_ = nullptr;
    void* drainedFirst_ = nullptr;
    void* drainedSecond_ = nullptr;
    bool busy_ = false;
    bool quit_ = false;
    bool ended_ = false;
    Starter starter_ = &DriverThread::startThread;
    tavrel::platform::Thread thread_;
};
