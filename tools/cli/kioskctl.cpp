// kioskctl: the kiosk in a terminal. Run it from the kiosk folder (it loads
// the library beside it, as the kiosk application does) to call the library,
// read a card or a code, see the printers' state, check the kiosk folder and
// read the log.

#include "platform/host_platform.h"
#include "tools/cli/commands.h"

int main(int argc, char** argv) {
    // UTF-8, whatever the system code page: paths of any name work.
    return kiosk::runKioskctl(tavrel::platform::programArguments(argc, argv));
}
