#pragma once

namespace tavrel {

// The one process-wide instance of T. It is built on the first call (the
// language makes that safe against concurrent first calls) and destroyed with
// the other statics of the module, in reverse order of creation, when the
// library is unloaded.
template <class T>
class Singleton {
  public:
    static T& instance() {
        static T object;
        return object;
    }

  protected:
    Singleton() = default;
    ~Singleton() = default;

  public:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;
};

}  // namespace tavrel
