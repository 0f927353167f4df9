// Any bytes as the laser printer driver's alert text (and any state code and
// tray count): decoding, mapping and describing the state never throw, never
// crash and always leave the trays at one of their three values.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/laser_printer/laser_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    LaserState state;
    state.traySize = data[0] % 2 == 0 ? 2 : 3;
    state.code = 12077 + data[1] % 13;
    state.json.assign(reinterpret_cast<const char*>(data + 2), size - 2);
    state.decodeTrays();
    for (const std::int32_t tray : {state.tray1, state.tray2, state.tray3}) {
        if (tray < -1 || tray > 1) {
            std::abort();
        }
    }
    (void)laserStatus(state);
    (void)state.describe();
    return 0;
}
