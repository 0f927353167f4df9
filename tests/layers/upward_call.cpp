// A program of the log layer, linked as the log layer's tests are (the log
// and platform archives only). Built with QUORBEL_UPWARD_CALL it also calls
// the device layer above, which must fail to link.

#include "log/logger.h"

#if defined(QUORBEL_UPWARD_CALL)
#include "devices/folders.h"
#endif

int main() {
    tavrel::log::processLogger().writeError("linked");
#if defined(QUORBEL_UPWARD_CALL)
    return moduleFolder().empty() ? 1 : 0;
#else
    return 0;
#endif
}
