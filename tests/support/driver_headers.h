#pragma once

// Files that sit at a driver's path but are no driver this kiosk can load:
// headers of libraries of another format, class or machine, and a header of
// the right kind with nothing behind it. Only the header fields that decide
// loadability are filled in; the rest are zero bytes.

#include <string>

namespace qtest {

// The headers of a 64-bit Windows DLL (x86-64): a 32-bit Windows kiosk
// cannot load it, and a Linux one loads no PE file at all.
std::string sixtyFourBitDll();
// The header of a 32-bit i386 ELF shared object: a 64-bit Linux kiosk cannot
// load it, and a Windows one loads no ELF file at all.
std::string thirtyTwoBitSharedObject();
// Headers of the kiosk's own kind (a 32-bit i386 DLL on Windows, a 64-bit
// x86-64 shared object on Linux) with nothing to load behind them.
std::string headerWithoutBody();

}  // namespace qtest
