// Linux has no system code page: paths and texts are bytes.

#include "support/test_support.h"

namespace qtest {

unsigned systemCodePage() {
    return 0;
}

}  // namespace qtest
