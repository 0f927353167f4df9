/* A kiosk application as Visual C++ builds it: compiled by clang in MSVC mode
 * (i686-pc-windows-msvc) and linked by lld-link against lib/Quorbel.lib, the
 * import library made for MSVC's linker. No C runtime is linked (none of
 * Microsoft's is at hand), so it has its own entry point and writes through
 * kernel32 alone. It runs in a kiosk folder with the simulated drivers, which
 * answer as a healthy kiosk, and exits with the number of unexpected
 * answers. */

#include "quorbel.h"

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long handle);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);

#define STD_OUTPUT_HANDLE ((unsigned long)-11)

/* Static, so that the stack frame stays small (no stack probe is needed). */
static char code[2048];
static char card[1301];

static int same(const char* a, const char* b, int size) {
    int i;
    for (i = 0; i < size; ++i) {
        if (a[i] != b[i]) {
            return 0;
        }
    }
    return 1;
}

static void print(const char* text) {
    unsigned long length = 0;
    unsigned long written = 0;
    while (text[length] != '\0') {
        ++length;
    }
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

int __cdecl mainCRTStartup(void) {
    static const char expected_code[] = "QB-DEMO-0001";
    static char summary[] = "msvc host: 0 unexpected answers\r\n";
    int failures = 0;
    int length;
    failures += IsPrintOK("BILL", 0) != 0;
    failures += IsPrintOK("LASER", 1) != 0;
    failures += GetPrinterStatus("BILL", 2) != -11;
    length = QrScan(code, 5);
    failures += length != (int)sizeof expected_code - 1 || !same(code, expected_code, length);
    /* Type 1: the name alone. */
    length = ReadIDCard(card, 1, 5);
    failures += length != 9 || !same(card, "ZHANG SAN", length);
    failures += ReadSocialCard(card, 0, 1) != -2;
    failures += EndOper("all") != 0;
    failures += EndQrScan() != 0;
    summary[11] = (char)('0' + (failures > 9 ? 9 : failures));
    print(summary);
    return failures;
}
