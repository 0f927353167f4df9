#pragma once

// What a simulated driver keeps in static storage, made at its load and
// destroyed at its unload, unless a call is still inside the driver then. A
// process that exits while a call is stuck in a driver (one the library
// leaves behind at its shut-down) runs the driver's destructors while that
// call's thread is still inside, holding what it read: the objects then stay
// whole, and their memory goes with the process.

#include <atomic>
#include <new>
#include <utility>

namespace sim {

// The calls under way inside this driver's functions where they can wait
// (Driver::enter: the scripted delay, block_until_file).
inline std::atomic<int> callsInside{0};

template <class T>
class Kept {
  public:
    template <class... Args>
    explicit Kept(Args&&... args) {
        new (storage_) T(std::forward<Args>(args)...);
    }
    ~Kept() {
        if (callsInside.load() == 0) {
            get().~T();
        }
    }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace sim
