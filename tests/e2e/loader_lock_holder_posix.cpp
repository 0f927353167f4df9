// A shared object whose start-up holds the loader's lock (dlopen runs the
// constructors under it) for a while, as a vendor's library with a slow
// initialiser does: the unload host loads it just as stuck driver calls
// return, so that the driver threads on their way out meet the library's
// unload at the loader.

#include <chrono>
#include <thread>

namespace {

__attribute__((constructor)) void holdTheLoader() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace
