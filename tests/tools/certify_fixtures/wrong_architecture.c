/* A bill printer driver built for x64 Windows: a 64-bit DLL, which the
   32-bit library cannot load (and no Linux build either). Built with clang
   and lld-link, without a C runtime. */

int TicketNumScan(void* ticketArg, const char* printerName) {
    (void)ticketArg;
    (void)printerName;
    return 0;
}
