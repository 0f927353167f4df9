/*
 * Holds the file through a read-only descriptor that closes on exec; the sharing asked for is
 * ignored, as nothing enforces it.
 */
#include <fcntl.h>
#include <unistd.h>

#include "support/foreign_handle.h"

namespace qtest {

ForeignHandle::ForeignHandle(const std::string& path, Sharing) {
    handle_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

ForeignHandle::~ForeignHandle() {
    if (isOpen()) {
        ::close(static_cast<int>(handle_));
    }
}

bool ForeignHandle::sharingIsEnforced() {
    return false;
}

}  // namespace qtest
