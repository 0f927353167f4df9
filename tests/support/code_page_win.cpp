// The system code page of a Windows test program. Wine takes it from the
// process's locale (LC_ALL, or LC_CTYPE when that locale is installed): the
// tests that need a given code page run with their own locale, and check
// here that it took effect.

#include <windows.h>

#include "support/test_support.h"

namespace qtest {

unsigned systemCodePage() {
    return GetACP();
}

}  // namespace qtest
