#pragma once

#include <string>

// The host executable's folder with its trailing separator; "." and the
// separator when the path has none.
std::string moduleFolder();

// The library's data folder under the base folder: library\<name>\.
std::string dataFolder(const std::string& libraryName);

// Creates path and its missing parents; a failure is written as one error line.
void createFolder(const std::string& path);
