/* A kiosk application written in C, linked against the library the way a
 * host developer links it (the import library on Windows), to show that the
 * public header and the link names work from C. It runs in a folder without
 * drivers, so the bill printer calls answer -1. */

#include <stdio.h>

#include "quorbel.h"

int main(void) {
    char buffer[64];
    int failures = 0;
    failures += IsPrintOK("BILL", 0) != -1;
    failures += GetPrinterStatus("BILL", 2) != -11;
    failures += ClearPrinterJob("LASER", 1) != 0;
    failures += PaperMove(1, "BILL", 1, 5) != -11;
    failures += TicketNumScan(NULL, "BILL") != -1;
    failures += ReadSocialCard(buffer, 0, 1) != -2;
    failures += ReadMedicalCard(buffer, 0, 1) != -2;
    failures += ReadIDCard(buffer, 0, 1) != -1;
    failures += QrScan(buffer, 1) != -1;
    failures += EndOper("all") != 0;
    failures += EndQrScan() != 0;
    printf("%d unexpected statuses\n", failures);
    return failures == 0 ? 0 : 1;
}
