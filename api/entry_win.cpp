// The DLL's entry point: start-up at process attach, shut-down at detach.

#include <windows.h>

#include "api/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        onLibraryAttach();
    } else if (reason == DLL_PROCESS_DETACH) {
        // A process that ends (reserved not null) has ended its other
        // threads already; FreeLibrary (null) leaves them running, but none
        // of ours: each of them holds the library while it runs.
        onLibraryDetach(reserved != nullptr);
    }
    return TRUE;  // the library loads whatever start-up gave
}
