// (being written) call, read-id, scan, status
#include <iostream>

#include "tools/commands.h"

namespace kiosk {
int runCall(const Arguments&) {
    std::cerr << "not yet\n";
    return 2;
}
int runReadId(const Arguments&) {
    std::cerr << "not yet\n";
    return 2;
}
int runScan(const Arguments&) {
    std::cerr << "not yet\n";
    return 2;
}
int runStatus(const Arguments&) {
    std::cerr << "not yet\n";
    return 2;
}
}  // namespace kiosk
