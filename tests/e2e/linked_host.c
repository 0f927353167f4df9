/* A kiosk application linked against the library (through its import
 * library on Windows), so that the system loads it with the program and
 * unloads it only at exit, after the program's own statics are gone. It
 * makes one call and prints its status. */

#include <stdio.h>

#include "quorbel.h"

int main(void) {
    printf("IsPrintOK -> %d\n", (int)IsPrintOK("BILL01", 0));
    return 0;
}
