/*
 * Holds an existing file open for reading through CreateFileW, whose share flags make Windows
 * refuse others the kinds of access left out, until the destructor closes the handle.
 */
#include <windows.h>

#include <filesystem>

#include "support/foreign_handle.h"

namespace qtest {

ForeignHandle::ForeignHandle(const std::string& path, Sharing sharing) {
    const HANDLE handle =
        CreateFileW(std::filesystem::u8path(path).c_str(), GENERIC_READ,
                    sharing == Sharing::ReadWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                                  : FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // On failure handle_ keeps its -1, so isOpen() is false and the destructor closes nothing.
    if (handle != INVALID_HANDLE_VALUE) {
        handle_ = reinterpret_cast<std::intptr_t>(handle);
    }
}

ForeignHandle::~ForeignHandle() {
    if (isOpen()) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

bool ForeignHandle::sharingIsEnforced() {
    return true;
}

}  // namespace qtest
