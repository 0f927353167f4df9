#pragma once

// A part of the Windows platform implementation, not of its interface: the
// conversions between the UTF-8 that paths and texts travel in and the
// UTF-16 the system takes, shared by platform_win.cpp and host_win.cpp.

#include <string>

namespace tavrel::platform {

// Bytes that are not UTF-8 become U+FFFD.
std::wstring wide(const std::string& text);
std::string utf8(const std::wstring& text);
// A path as the system's file calls take it: UTF-16, and from MAX_PATH
// characters on (CreateDirectoryW's limit is a little lower) in its extended
// "\\\\?\\" form, which those calls take up to 32,767 characters long.
std::wstring systemPath(const std::string& path);

}  // namespace tavrel::platform
