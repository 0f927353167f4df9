// (being written) log
#include <iostream>

#include "tools/commands.h"

namespace kiosk {
int runLog(const Arguments&) {
    std::cerr << "not yet\n";
    return 2;
}
}  // namespace kiosk
