#pragma once

// Calling conventions and the driver text type: the only place outside the
// platform implementation files that knows which platform it is built for.

#if defined(_WIN32)
// Exports and the bill printer driver: the callee removes the arguments.
#define QB_STDCALL __stdcall
// Card reader, code scanner and laser printer drivers: the caller removes them.
#define QB_CDECL __cdecl
#else
#define QB_STDCALL
#define QB_CDECL
#endif

namespace tavrel::platform {

// The 16-bit code unit of the texts the card and code drivers return.
#if defined(_WIN32)
using DriverChar = wchar_t;
#else
using DriverChar = char16_t;
#endif

static_assert(sizeof(DriverChar) == 2, "driver texts are UTF-16");

}  // namespace tavrel::platform
