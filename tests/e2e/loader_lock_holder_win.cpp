// A library whose start-up holds the loader lock for a while, as a vendor's
// DLL that does its initialisation in DllMain does: the unload host loads it
// just as stuck driver calls return, so that the driver threads on their way
// out queue for the loader lock together with the library's unload.

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        Sleep(100);
    }
    return TRUE;
}
