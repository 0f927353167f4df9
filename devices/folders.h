#pragma once

#include <string>

// The base folder with its trailing separator: the host executable's folder,
// or for a host whose program lives elsewhere QUORBEL_HOME or the library's
// own folder (devices/base_folder.h).
std::string moduleFolder();

// The library's data folder under the base folder: library\<name>\.
std::string dataFolder(const std::string& libraryName);

// Creates path and its missing parents; a failure is written as one error line.
void createFolder(const std::string& path);
