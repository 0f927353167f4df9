# A call up the stack fails to link. Run as
#   cmake -DCXX=... "-DFLAGS=..." -DSOURCE=upward_call.cpp -DINCLUDE=<source>
#         "-DARCHIVES=log.a;platform.a" "-DLIBS=..." -DWORK=<folder>
#         -P upward_call.cmake
# The program links with the log layer's archives; the same program calling
# the device layer's moduleFolder() must fail, naming that function (and only
# because of it: the program without the call links).

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
separate_arguments(libs UNIX_COMMAND "${LIBS}")

function(build out)
    execute_process(COMMAND ${CXX} ${flags} -std=c++17 -I${INCLUDE} ${ARGN} ${SOURCE}
                            ${ARCHIVES} ${libs} -o ${WORK}/${out}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(result ${result} PARENT_SCOPE)
    set(output "${output}" PARENT_SCOPE)
endfunction()

build(within_layer)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the program within its layer does not build:\n${output}")
endif()

build(upward_call -DQUORBEL_UPWARD_CALL)
if(result EQUAL 0)
    message(FATAL_ERROR "a call from the log layer to the device layer linked")
endif()
if(NOT output MATCHES "undefined reference to [`']moduleFolder")
    message(FATAL_ERROR "the upward call failed for another reason:\n${output}")
endif()
message(STATUS "the call up the stack fails to link, as it should")
