#pragma once

#include <utility>

namespace tavrel {

// Runs an action when the scope ends, on every path out of it. Guards armed
// in one scope run in the reverse order of arming.
template <class Action>
class ScopeGuard {
  public:
    explicit ScopeGuard(Action action) : action_(std::move(action)) {}
    ~ScopeGuard() { action_(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

  private:
    Action action_;
};

}  // namespace tavrel
