#pragma once

#include <utility>

namespace tavrel {

// Runs an action when the scope ends, on every path out of it. Guards armed
// in one scope run in the reverse order of arming.
//
// The action never lets an exception out. A destructor is noexcept, so an
// escaping exception would end the host process through std::terminate, and
// the cleanups here (closing a device, logging its failure) build strings that
// can throw when memory runs out. Such a failure is dropped: there is no one
// left to report it to, and the guards armed before this one still run.
template <class Action>
class ScopeGuard {
  public:
    explicit ScopeGuard(Action action) : action_(std::move(action)) {}
    ~ScopeGuard() {
        try {
            action_();
        } catch (...) {
        }
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

  private:
    Action action_;
};

}  // namespace tavrel
