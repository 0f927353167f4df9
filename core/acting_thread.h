#pragma once

#include <cstdint>

namespace tavrel {

// The host thread that a thread of the library works for. A card read or a
// code scan calls its driver on a thread of the library, and everything that
// thread writes for the read (log lines, recorded calls) carries the id of the
// host thread that made the call, as if that thread had written it. Zero: the
// thread works for itself.
inline thread_local std::uint64_t actingForThread = 0;

// Sets actingForThread for a scope.
class ActingForScope {
  public:
    explicit ActingForScope(std::uint64_t hostThread) noexcept : previous_(actingForThread) {
        actingForThread = hostThread;
    }
    ~ActingForScope() { actingForThread = previous_; }
    ActingForScope(const ActingForScope&) = delete;
    ActingForScope& operator=(const ActingForScope&) = delete;

  private:
    std::uint64_t previous_;
};

}  // namespace tavrel
