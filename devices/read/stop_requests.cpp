#include "devices/read/stop_requests.h"

#include <algorithm>
#include <new>

#include "core/singleton.h"

StopRequests& stopRequests() {
    static tavrel::Lasting<StopRequests> requests;
    return requests.get();
}

void StopRequests::raise(std::atomic<bool>& flag) {
    notify([&] {
        flag = true;
        for (StopTicket* ticket : tickets_) {
            if (ticket->kind_ == &flag) {
                ticket->stopped = true;
            }
        }
    });
}

void StopRequests::raiseAll() {
    for (std::atomic<bool>* flag : {&idCard, &qrScan, &socialCard, &medicalCard}) {
        raise(*flag);
    }
}

void StopRequests::forgetInChild() noexcept {
    new (&mutex_) std::mutex;
    new (&raised_) std::condition_variable;
    // The parent's tickets belong to threads the child does not have; their
    // memory is left as it is.
    new (&tickets_) std::vector<StopTicket*>;
    idCard = qrScan = socialCard = medicalCard = false;
}

bool StopRequests::waitFor(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return raised_.wait_for(lock, limit, [&flag] { return flag.load(); });
}

StopTicket::StopTicket(StopRequests& requests, std::atomic<bool>* kind)
    : requests_(requests), kind_(kind) {
    if (kind_ == nullptr) {
        return;
    }
    const std::lock_guard<std::mutex> lock(requests_.mutex_);
    *kind_ = false;
    // Reserved ahead by nobody: a push that cannot get memory throws, and the
    // exported call's frame turns that into its internal error.
    requests_.tickets_.push_back(this);
}

StopTicket::~StopTicket() {
    if (kind_ == nullptr) {
        return;
    }
    const std::lock_guard<std::mutex> lock(requests_.mutex_);
    *kind_ = false;
    auto& tickets = requests_.tickets_;
    tickets.erase(std::remove(tickets.begin(), tickets.end(), this), tickets.end());
}
