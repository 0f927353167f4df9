// Linux: dlopen and dlsym on libquorbel.so. The calls have the C calling
// convention here (quorbel.h's QUORBEL_CALL is empty off Windows).

#include <dlfcn.h>

#include <string>

#include "quorbel_loader.h"

namespace demo {

const char* const kLibraryFile = "libquorbel.so";

LoadedLibrary::LoadedLibrary(const std::string& path) {
    // RTLD_NOW: a missing symbol shows now, not at the first call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : "dlopen failed";
    }
}

LoadedLibrary::~LoadedLibrary() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

void* LoadedLibrary::find(const char* name) const {
    return dlsym(handle_, name);
}

}  // namespace demo
