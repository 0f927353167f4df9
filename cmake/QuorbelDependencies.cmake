# Dependencies come from Debian's packages.

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# nlohmann-json is header-only, so the same headers serve the mingw build. Its
# CMake package adds -isystem /usr/include, which would drag glibc's headers
# into the mingw build: point an interface target at the json folder alone.
find_package(nlohmann_json 3.10 REQUIRED CONFIG
             PATHS /usr/share/cmake /usr/lib/cmake NO_CMAKE_FIND_ROOT_PATH)
get_target_property(_json_includes nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
find_path(QUORBEL_JSON_INCLUDE nlohmann/json.hpp PATHS ${_json_includes} NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_json_shadow ${CMAKE_BINARY_DIR}/deps/json-include)
file(MAKE_DIRECTORY ${_json_shadow})
file(CREATE_LINK ${QUORBEL_JSON_INCLUDE}/nlohmann ${_json_shadow}/nlohmann SYMBOLIC)
add_library(quorbel_json INTERFACE)
target_include_directories(quorbel_json SYSTEM INTERFACE ${_json_shadow})
