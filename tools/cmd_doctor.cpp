// (being written) doctor
#include <iostream>

#include "tools/commands.h"

namespace kiosk {
int runDoctor(const Arguments&) {
    std::cerr << "not yet\n";
    return 2;
}
}  // namespace kiosk
