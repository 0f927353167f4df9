#include "devices/read/driver_thread.h"

#include <new>

DriverThread::~DriverThread() {
    // Never joined here: this runs at the library's unload (on Windows under
    // the loader lock, which a thread in ExitThread waits for). A thread that
    // has left its loop touches nothing of this object any more, and one
    // that runs still holds the library, so its code stays mapped; one still
    // inside a driver at a process's end is left to it.
    thread_.detach();
}

bool DriverThread::startThread(tavrel::platform::Thread& thread,
                               tavrel::platform::Thread::Entry entry, void* argument) {
    return thread.start(entry, argument);
}

void DriverThread::main(void* self) {
    static_cast<DriverThread*>(self)->loop();
}

void DriverThread::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return !queue_.empty() || quit_; });
        if (queue_.empty()) {
            // The last touch of this object: finish() waits for it.
            ended_ = true;
            drained_.notify_all();
            return;
        }
        Task task = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task reports its own failures; nothing may end the thread.
        }
        task = nullptr;  // its captures go outside the lock
        lock.lock();
        if (queue_.empty() && drainedAction_ != nullptr) {
            const Action action = drainedAction_;
            void* const first = drainedFirst_;
            void* const second = drainedSecond_;
            drainedAction_ = nullptr;
            lock.unlock();
            action(first, second);
            lock.lock();
        }
        busy_ = false;
        if (queue_.empty()) {
            drained_.notify_all();
        }
    }
}

void DriverThread::whenDrained(Action action, void* first, void* second) noexcept {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!queue_.empty() || busy_) {
            drainedAction_ = action;
            drainedFirst_ = first;
            drainedSecond_ = second;
            return;
        }
    }
    action(first, second);
}

bool DriverThread::post(Task task) {
    const std::lock_guard<std::mutex> control(control_);
    bool ended = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(task));
        quit_ = false;
        ended = ended_;
    }
    work_.notify_one();
    if (ended) {
        // It left its loop before this task came: a new thread takes over.
        thread_.join();
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = false;
    }
    // A thread that has not ended looks at the queue before it ends.
    if (thread_.started() || starter_(thread_, &DriverThread::main, this)) {
        return true;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.pop_back();
    }
    drained_.notify_all();
    return false;
}

void DriverThread::finish(bool waitForQueue) {
    const std::lock_guard<std::mutex> control(control_);
    bool idleNow = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (waitForQueue) {
            // The last task has returned its value already; this waits for
            // the thread to put it down.
            drained_.wait(lock, [this] { return queue_.empty() && !busy_; });
        }
        quit_ = true;
        idleNow = queue_.empty() && !busy_;
    }
    work_.notify_one();
    if (idleNow) {
        if (thread_.started()) {
            // Waits for the thread to leave its loop: after this it runs
            // nothing of ours but its way out, which join waits for.
            std::unique_lock<std::mutex> lock(mutex_);
            drained_.wait(lock, [this] { return ended_; });
        }
        thread_.join();
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = false;
        quit_ = false;
    } else {
        // Busy with a call left behind: when it ends, it lets go of the
        // library by itself, so a host that unloads meanwhile is not held.
        thread_.release();
    }
}

void DriverThread::forgetInChild() noexcept {
    new (&control_) std::mutex;
    new (&mutex_) std::mutex;
    new (&work_) std::condition_variable;
    new (&drained_) std::condition_variable;
    new (&queue_) std::deque<Task>;
    drainedAction_ = nullptr;
    busy_ = false;
    quit_ = false;
    ended_ = false;
    thread_.forgetInChild();
}

bool DriverThread::idle() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty() && !busy_;
}

bool DriverThread::waitIdleUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return drained_.wait_until(lock, deadline, [this] { return queue_.empty() && !busy_; });
}
