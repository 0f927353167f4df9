#pragma once

#include <atomic>
#include <new>

namespace tavrel {

// Set by a shut-down that leaves threads inside the library (a process that
// ends while host threads are in calls or a driver call is stuck): the
// single instances are then not destroyed with the module's statics, so that
// a call that returns late finds them whole. Their memory goes with the
// process.
inline std::atomic<bool> keepInstances{false};

// An object in static storage that is destroyed with the module's statics,
// in reverse order of creation, unless keepInstances is set by then.
template <class T>
class Lasting {
  public:
    template <class... Args>
    explicit Lasting(Args&&... args) {
        new (storage_) T(static_cast<Args&&>(args)...);
    }
    ~Lasting() {
        if (!keepInstances.load()) {
            get().~T();
        }
    }
    Lasting(const Lasting&) = delete;
    Lasting& operator=(const Lasting&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

// The one process-wide instance of T. It is built on the first call (the
// language makes that safe against concurrent first calls) and destroyed with
// the other statics of the module, in reverse order of creation, when the
// library is unloaded (see keepInstances).
template <class T>
class Singleton {
  public:
    static T& instance() {
        static Lasting<T> object;
        return object.get();
    }

  protected:
    Singleton() = default;
    ~Singleton() = default;

  public:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;
};

}  // namespace tavrel
