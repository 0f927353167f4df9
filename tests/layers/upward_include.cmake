# An include up the stack fails the build, even of a header that needs no
# code from above: in a scratch copy of the source tree whose logger's
# file_logger.cpp includes the device layer's base_folder.h from the start,
# building the log layer must fail naming that include. The include is there
# before the first build, so the check has never run and must run: nothing
# here depends on the build tool comparing file times. Then the include is
# taken out and the check alone must pass, so the failure was the include's.
# Run as
#   cmake -DSOURCE=<source> -DWORK=<scratch> "-DCONFIGURE=-DCMAKE_CXX_COMPILER=...;..."
#         [-DJOBS=N] -P upward_include.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT JOBS)
    set(JOBS 2)
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/src)
file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^(build|\\.git)$")
        file(COPY ${SOURCE}/${entry} DESTINATION ${WORK}/src)
    endif()
endforeach()

set(logger ${WORK}/src/log/file_logger.cpp)
file(READ ${logger} unchanged)
file(APPEND ${logger} "#include \"devices/base_folder.h\"\n")

execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build -G Ninja
                        -DBUILD_TESTING=OFF ${CONFIGURE}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the scratch copy does not configure:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target quorbel_log -j ${JOBS}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
    message(FATAL_ERROR "the log layer built with an include of devices/base_folder.h:\n${output}")
endif()
if(NOT output MATCHES "quorbel_log includes headers of layers above it"
   OR NOT output MATCHES "log/file_logger.cpp: #include \"devices/base_folder.h\"")
    message(FATAL_ERROR "the build failed, but not naming the include:\n${output}")
endif()

# A failed check leaves no stamp behind, so the check runs again whatever
# the file times say.
file(WRITE ${logger} "${unchanged}")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target quorbel_log_includes
                        -j ${JOBS}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "without the include, the log layer's check still fails:\n${output}")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "the upward include failed the build, naming log/file_logger.cpp")
