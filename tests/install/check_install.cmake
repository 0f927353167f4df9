# Installs the build into a fresh prefix, checks the tree an integrator gets
# (the release archive holds the same), and on Linux builds the C host against
# it twice, with find_package(Quorbel) and with pkg-config, and runs both.
#   cmake -DBUILD=... -DPREFIX=... -DFILES="a;b" [-DDEBUG_FILE=...] [-DOBJDUMP=...]
#         [-DHOST_SOURCE=... -DC_COMPILER=... "-DC_FLAGS=..." -DPKG_CONFIG=...]
#         -P check_install.cmake
# C_FLAGS are the build's own (a sanitizer's, say), for compiling and linking
# the hosts, so that they load a library built with them.

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "failed (${failed}): ${ARGN}\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})

foreach(file IN LISTS FILES)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "the install tree lacks ${file}")
    endif()
endforeach()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(LENGTH installed count)
message(STATUS "install tree: ${count} files")

if(DEBUG_FILE)
    # Stripped, and pointing at its debug file, which holds the debug info.
    run(${OBJDUMP} -h ${PREFIX}/${LIBRARY})
    if(output MATCHES "\\.debug_info")
        message(FATAL_ERROR "${LIBRARY} still holds debug info")
    endif()
    run(${OBJDUMP} -s -j .gnu_debuglink ${PREFIX}/${LIBRARY})
    string(REGEX REPLACE "[^\n]*[0-9a-f]+ [0-9a-f ]+ +" "" link "${output}")
    string(REPLACE "\n" "" link "${link}")
    if(NOT link MATCHES "${DEBUG_FILE}")
        message(FATAL_ERROR "${LIBRARY} has no .gnu_debuglink to ${DEBUG_FILE}:\n${output}")
    endif()
    run(${OBJDUMP} -h ${PREFIX}/${DEBUG_FILE})
    if(NOT output MATCHES "\\.debug_info")
        message(FATAL_ERROR "${DEBUG_FILE} holds no debug info")
    endif()
endif()

if(HOST_SOURCE)
    set(work ${PREFIX}-hosts)
    file(REMOVE_RECURSE ${work})
    run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/host -B ${work}/cmake -G Ninja
        -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${PREFIX}
        -DQUORBEL_HOST_SOURCE=${HOST_SOURCE} -DCMAKE_BUILD_RPATH=${PREFIX}
        "-DCMAKE_C_FLAGS=${C_FLAGS}")
    run(${CMAKE_COMMAND} --build ${work}/cmake)
    run(${work}/cmake/c_host)
    message(STATUS "find_package host: ${output}")

    set(ENV{PKG_CONFIG_PATH} ${PREFIX}/lib/pkgconfig)
    run(${PKG_CONFIG} --cflags --libs quorbel)
    string(STRIP "${output}" flags)
    separate_arguments(flags UNIX_COMMAND "${C_FLAGS} ${flags}")
    run(${C_COMPILER} ${HOST_SOURCE} ${flags} -Wl,-rpath,${PREFIX} -o ${work}/pkg_config_host)
    run(${work}/pkg_config_host)
    message(STATUS "pkg-config host: ${output}")
endif()
