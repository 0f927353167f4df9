#pragma once

// Calling conventions, symbol export, the driver text type and the platform
// constant: the only place outside the platform implementation files that
// knows which platform it is built for.

#if defined(_WIN32)
// Exports and the bill printer driver: the callee removes the arguments.
#define QB_STDCALL __stdcall
// Card reader, code scanner and laser printer drivers: the caller removes them.
#define QB_CDECL __cdecl
// A function a shared library exports by its name (the simulated drivers; the
// product's exports go through include/quorbel.h and the export lists).
#define QB_EXPORT __declspec(dllexport)
#else
#define QB_STDCALL
#define QB_CDECL
#define QB_EXPORT __attribute__((visibility("default")))
#endif

namespace tavrel::platform {

// Whether this build is for Windows, for the few choices that are values
// rather than code (a file name, the path form a test expects).
#if defined(_WIN32)
inline constexpr bool IsWindows = true;
#else
inline constexpr bool IsWindows = false;
#endif

// The 16-bit code unit of the texts the card and code drivers return.
#if defined(_WIN32)
using DriverChar = wchar_t;
#else
using DriverChar = char16_t;
#endif

static_assert(sizeof(DriverChar) == 2, "driver texts are UTF-16");

}  // namespace tavrel::platform
