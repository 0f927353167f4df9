# The platform layer is the ground floor: no file of it includes a header of
# the layers above (api/, devices/, config/, log/). Run as
#   cmake -DFOLDER=<source>/platform -P check_platform_includes.cmake

cmake_minimum_required(VERSION 3.25)

file(GLOB files ${FOLDER}/*.h ${FOLDER}/*.cpp)
if(NOT files)
    message(FATAL_ERROR "no sources in ${FOLDER}")
endif()
set(failures)
foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](api|devices|config|log)/")
    foreach(line IN LISTS includes)
        get_filename_component(name ${file} NAME)
        string(STRIP "${line}" line)
        list(APPEND failures "${name}: ${line}")
    endforeach()
endforeach()
list(LENGTH files count)
if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "platform/ includes from the layers above:\n  ${text}")
endif()
message(STATUS "${count} platform files, none includes from api/, devices/, config/, log/")
