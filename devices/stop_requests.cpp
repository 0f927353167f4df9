#include "devices/stop_requests.h"

StopRequests& stopRequests() {
    static StopRequests requests;
    return requests;
}
