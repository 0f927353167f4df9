/*
 * Counts a loaded module's allocations by rewriting its import table in memory. countAllocationsOf
 * finds the module from an address inside it, walks its imports from msvcrt.dll and points the
 * slots of four allocation functions at wrappers. Each wrapper tallies the call and passes it on
 * to the function the slot held before.
 */
#include "support/allocation_count.h"
#include "support/allocation_tally.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

using qtest::tally::count;

using Malloc = void*(__cdecl*)(std::size_t);
using Calloc = void*(__cdecl*)(std::size_t, std::size_t);
using Realloc = void*(__cdecl*)(void*, std::size_t);
using Strdup = char*(__cdecl*)(const char*);

// Null until redirect fills them from the module's slots; a wrapper is reachable only through a
// slot whose original was saved first.
Malloc realMalloc = nullptr;
Calloc realCalloc = nullptr;
Realloc realRealloc = nullptr;
Strdup realStrdup = nullptr;

void* __cdecl countedMalloc(std::size_t size) {
    count();
    return realMalloc(size);
}
void* __cdecl countedCalloc(std::size_t number, std::size_t size) {
    count();
    return realCalloc(number, size);
}
void* __cdecl countedRealloc(void* block, std::size_t size) {
    count();
    return realRealloc(block, size);
}
char* __cdecl countedStrdup(const char* text) {
    count();
    return realStrdup(text);
}

// Points the import slot at counted, keeping what it held in real.
template <class Fn>
void redirect(ULONG_PTR* slot, Fn& real, Fn counted) {
    DWORD was = 0;
    // Import slots may sit in a read-only page, so it is made writable for the swap and its former
    // protection put back after.
    if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was) == 0) {
        return;
    }
    real = reinterpret_cast<Fn>(*slot);
    *slot = reinterpret_cast<ULONG_PTR>(counted);
    VirtualProtect(slot, sizeof *slot, was, &was);
}

}  // namespace

namespace qtest {

bool countAllocationsOf(const void* code) {
    HMODULE module = nullptr;
    // The module's reference count stays as it is, so there is no handle to free here.
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(code), &module) == 0) {
        return false;
    }
    auto* const base = reinterpret_cast<BYTE*>(module);
    const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* const nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        return false;
    }
    int found = 0;
    for (auto* import =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        // The loader overwrites FirstThunk with addresses, so the function names survive only in
        // OriginalFirstThunk; without it nothing can be matched.
        if (_stricmp(reinterpret_cast<const char*>(base + import->Name), "msvcrt.dll") != 0 ||
            import->OriginalFirstThunk == 0) {
            continue;
        }
        const auto* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        // Both arrays run in parallel: entry i names the function whose address is in slot i.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const char* const name = reinterpret_cast<const char*>(
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)
                    ->Name);
            ULONG_PTR* const slot = &slots->u1.Function;
            if (std::strcmp(name, "malloc") == 0) {
                redirect(slot, realMalloc, &countedMalloc);
                ++found;
            } else if (std::strcmp(name, "calloc") == 0) {
                redirect(slot, realCalloc, &countedCalloc);
                ++found;
            } else if (std::strcmp(name, "realloc") == 0) {
                redirect(slot, realRealloc, &countedRealloc);
                ++found;
            } else if (std::strcmp(name, "_strdup") == 0) {
                redirect(slot, realStrdup, &countedStrdup);
                ++found;
            }
        }
    }
    // found also counts a slot that redirect could not unprotect, so realMalloc shows that
    // malloc's was in fact switched.
    return found > 0 && realMalloc != nullptr;
}

}  // namespace qtest
