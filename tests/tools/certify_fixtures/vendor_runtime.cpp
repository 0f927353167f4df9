// A library that the missing-import fixture driver imports, built into a
// folder of its own, so that the driver's load cannot find it.

#include "platform/abi.h"

extern "C" QB_EXPORT int vendorRuntimeStatus() {
    return 0;
}
