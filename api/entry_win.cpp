// The DLL's entry point: start-up at process attach, shut-down at detach.

#include <windows.h>

#include "api/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        onLibraryAttach();
    } else if (reason == DLL_PROCESS_DETACH) {
        onLibraryDetach();
    }
    return TRUE;  // the library loads whatever start-up gave
}
