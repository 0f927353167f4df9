#include "devices/driver_thread.h"

DriverThread::~DriverThread() {
    // A thread that has left its loop is finishing its last steps and is
    // joined, so that none of its code runs once the library is gone (the
    // unload that its own end brings about waits here). One still inside a
    // driver at a process's end is left to it.
    bool ended = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended = ended_;
    }
    if (ended) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

void DriverThread::main(void* self) {
    static_cast<DriverThread*>(self)->loop();
}

void DriverThread::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return !queue_.empty() || quit_; });
        if (queue_.empty()) {
            ended_ = true;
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
        busy_ = false;
        if (queue_.empty()) {
            drained_.notify_all();
        }
    }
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
    if (thread_.started() || thread_.start(&DriverThread::main, this)) {
        return true;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.pop_back();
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

bool DriverThread::idle() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty() && !busy_;
}
