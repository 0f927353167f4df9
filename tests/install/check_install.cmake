# Installs the build into a fresh prefix, checks the tree an integrator gets
# (the release archive holds the same), and on Linux builds the C host against
# it twice, with find_package(Quorbel) and with pkg-config, as README.txt
# says, copies both into a kiosk folder and checks that each loads that
# folder's library.
#   cmake -DBUILD=... -DPREFIX=... -DFILES="a|b" -DLIBRARY=... -DOBJDUMP=...
#         [-DSTRIPPED="a|b" -DADDR2LINE=... -DEXPORTS="a|b"    (release builds)
#          -DLIBRARY_DEBUG_FILE=...]
#         [-DREADELF=... -DNM=... -DHOST_SOURCE=... -DC_COMPILER=... "-DC_FLAGS=..."
#          -DPKG_CONFIG=...]                                   (Linux)
#         [-DIMAGE_VERSION=M.m -DCOPYRIGHT=... -DIMAGE_BASE=...
#          "-DRUNTIME_IMPORTS=a|b"]                            (Windows)
#         -P check_install.cmake
# C_FLAGS are the build's own (a sanitizer's, say), for compiling and linking
# the hosts, so that they load a library built with them.

cmake_policy(VERSION 3.25)

# The lists come with | between their items.
foreach(list FILES STRIPPED EXPORTS RUNTIME_IMPORTS)
    string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()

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


# Release builds: each binary of the kiosk folder stripped of its symbol
# table and debug info, pointing at its debug file beside it, which holds
# them.
function(check_stripped file)
    set(path ${PREFIX}/${file})
    run(${OBJDUMP} -h ${path})
    if(output MATCHES "\\.debug_")
        message(FATAL_ERROR "${file} still holds debug info")
    endif()
    if(READELF)
        run(${READELF} -S -W ${path})
        if(output MATCHES "\\.symtab")
            message(FATAL_ERROR "${file} still has a symbol table")
        endif()
    else()
        run(${OBJDUMP} -t ${path})
        if(output MATCHES "\\[ *[0-9]+\\]\\(sec")
            message(FATAL_ERROR "${file} still has a symbol table")
        endif()
    endif()
    get_filename_component(name ${path} NAME)
    run(${OBJDUMP} -s -j .gnu_debuglink ${path})
    string(REGEX REPLACE "[^\n]*[0-9a-f]+ [0-9a-f ]+ +" "" link "${output}")
    string(REPLACE "\n" "" link "${link}")
    string(REPLACE "." "\\." pattern "${name}.debug")
    # The name, then its terminating zero (shown as a dot).
    if(NOT link MATCHES "[:/ ]${pattern}\\.")
        message(FATAL_ERROR "${file} has no .gnu_debuglink to ${name}.debug:\n${output}")
    endif()
    run(${OBJDUMP} -h ${path}.debug)
    if(NOT output MATCHES "\\.debug_info")
        message(FATAL_ERROR "${file}.debug holds no debug info")
    endif()
endfunction()

if(STRIPPED)
    foreach(file IN LISTS STRIPPED)
        check_stripped(${file})
        # A shared object's defined dynamic symbols are its C functions,
        # nothing of the C++ library inside it.
        if(READELF AND file MATCHES "\\.(so|dll)")
            run(${NM} -D --defined-only ${PREFIX}/${file})
            if(output MATCHES " _Z[^\n]*")
                message(FATAL_ERROR "${file} exports C++ symbols:${CMAKE_MATCH_0}")
            endif()
        endif()
    endforeach()
    list(LENGTH STRIPPED count)
    message(STATUS "stripped, each with its debug file: ${count} binaries")

    # What the library's symbol tables hold: on Linux its defined dynamic
    # symbols are the exports (the undefined ones are what it imports); a
    # DLL keeps no symbol table beside its export table (checked above).
    if(READELF)
        run(${NM} -D --defined-only ${PREFIX}/${LIBRARY})
        string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" symbols "${output}")
        list(TRANSFORM symbols REPLACE "^[0-9a-f]+ [A-Za-z] " "")
        list(SORT symbols)
        set(expected ${EXPORTS})
        list(SORT expected)
        if(NOT symbols STREQUAL expected)
            message(FATAL_ERROR "${LIBRARY} defines [${symbols}], expected [${expected}]")
        endif()
    endif()

    # The debug file turns an address of the library into its function, as
    # README.txt tells: IsPrintOK's address (on Windows its export's RVA
    # plus the image base README.txt names) through addr2line.
    if(READELF)
        run(${NM} -D --defined-only ${PREFIX}/${LIBRARY})
        string(REGEX MATCH "([0-9a-f]+) T IsPrintOK\n" found "${output}")
        set(address 0x${CMAKE_MATCH_1})
    else()
        run(${OBJDUMP} -p ${PREFIX}/${LIBRARY})
        string(REGEX MATCH "ImageBase[ \t]+([0-9a-fA-F]+)" found "${output}")
        set(base 0x${CMAKE_MATCH_1})
        math(EXPR expected_base "${IMAGE_BASE}")
        math(EXPR actual_base "${base}")
        if(NOT actual_base EQUAL expected_base)
            message(FATAL_ERROR "${LIBRARY}'s image base is ${base}, README.txt says ${IMAGE_BASE}")
        endif()
        # The export address table's entry of ordinal 5, IsPrintOK.
        string(REGEX MATCH "\\+base\\[ *5\\] ([0-9a-fA-F]+)" found "${output}")
        math(EXPR address "${base} + 0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
    endif()
    file(READ ${PREFIX}/README.txt readme)
    if(NOT readme MATCHES "addr2line -f -C -i -e ${LIBRARY_DEBUG_FILE} 0x")
        message(FATAL_ERROR "README.txt names no addr2line command for ${LIBRARY_DEBUG_FILE}")
    endif()
    run(${ADDR2LINE} -f -C -i -e ${PREFIX}/${LIBRARY_DEBUG_FILE} ${address})
    if(NOT output MATCHES "^IsPrintOK(@8)?\n[^\n]*printer_calls\\.cpp:[0-9]+")
        message(FATAL_ERROR "addr2line on ${LIBRARY_DEBUG_FILE} at ${address}:\n${output}")
    endif()
    string(REPLACE "\n" " " where "${output}")
    message(STATUS "IsPrintOK at ${address}: ${where}")
endif()

if(IMAGE_VERSION)
    # README.txt for Windows: CR LF line ends, and first the DLL's width and
    # calling convention.
    # file(READ) drops the CRs of a text: look at the bytes.
    file(READ ${PREFIX}/README.txt bytes HEX)
    string(REGEX REPLACE "(..)" "\\1 " bytes "${bytes}")
    string(REPLACE "0d 0a " "" bytes "${bytes}")
    if(bytes MATCHES "(^| )(0a|0d) ")
        message(FATAL_ERROR "README.txt has line ends other than CR LF")
    endif()
    file(READ ${PREFIX}/README.txt readme)
    # The title, then the paragraph that says it.
    string(SUBSTRING "${readme}" 0 500 opening)
    if(NOT opening MATCHES "32-bit" OR NOT opening MATCHES "__stdcall")
        message(FATAL_ERROR "README.txt does not open with 32-bit and __stdcall:\n${opening}")
    endif()

    # The PE image version and the version resource's copyright.
    run(${OBJDUMP} -p ${PREFIX}/${LIBRARY})
    string(REGEX MATCH "MajorImageVersion[ \t]+([0-9]+)" found "${output}")
    set(major ${CMAKE_MATCH_1})
    string(REGEX MATCH "MinorImageVersion[ \t]+([0-9]+)" found "${output}")
    if(NOT "${major}.${CMAKE_MATCH_1}" STREQUAL IMAGE_VERSION)
        message(FATAL_ERROR "image version ${major}.${CMAKE_MATCH_1}, expected ${IMAGE_VERSION}")
    endif()
    file(STRINGS ${PREFIX}/${LIBRARY} texts ENCODING UTF-16LE)
    string(REGEX MATCH ";LegalCopyright;([^;]*);" found "${texts}")
    set(copyright "${CMAKE_MATCH_1}")
    if(NOT copyright STREQUAL COPYRIGHT)
        message(FATAL_ERROR "LegalCopyright is \"${copyright}\", expected \"${COPYRIGHT}\"")
    endif()
    message(STATUS "image version ${IMAGE_VERSION}, LegalCopyright \"${copyright}\"")

    # The runtime's imports that allow-listing asks about: README.txt names
    # each that the DLL has, and none that it lacks.
    string(REGEX MATCHALL "\n\t[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Za-z0-9_]+" imports "${output}")
    list(TRANSFORM imports REPLACE "^\n\t[0-9a-f]+[ \t]+[0-9]+[ \t]+" "")
    string(REGEX MATCH "Imports that allow-listing asks about.*" section "${readme}")
    foreach(function IN LISTS RUNTIME_IMPORTS)
        list(FIND imports ${function} imported)
        string(FIND "${section}" "${function}" named)
        if(imported GREATER -1 AND named EQUAL -1)
            message(FATAL_ERROR "${LIBRARY} imports ${function}; README.txt does not say why")
        elseif(imported EQUAL -1 AND named GREATER -1)
            message(FATAL_ERROR "README.txt explains ${function}, which ${LIBRARY} does not import")
        endif()
    endforeach()
endif()

if(HOST_SOURCE)
    set(work ${PREFIX}-hosts)
    file(REMOVE_RECURSE ${work})
    # The library's versioned name, its SONAME and its links.
    run(${READELF} -d ${PREFIX}/${LIBRARY})
    if(NOT output MATCHES "Library soname: \\[libquorbel\\.so\\.0\\]")
        message(FATAL_ERROR "${LIBRARY} has no SONAME libquorbel.so.0:\n${output}")
    endif()
    foreach(link libquorbel.so libquorbel.so.0)
        if(NOT IS_SYMLINK ${PREFIX}/${link})
            message(FATAL_ERROR "${link} is not a link in the install tree")
        endif()
    endforeach()

    # A host's own CMake build, as README.txt tells: no RPATH of its own.
    run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/host -B ${work}/cmake -G Ninja
        -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${PREFIX}
        -DQUORBEL_HOST_SOURCE=${HOST_SOURCE} "-DCMAKE_C_FLAGS=${C_FLAGS}")
    run(${CMAKE_COMMAND} --build ${work}/cmake -j 2)
    # Where it was built it finds this tree's library after its own folder.
    run(${work}/cmake/c_host)
    message(STATUS "find_package host: ${output}")

    # The pkg-config build, the line of README.txt as a shell runs it.
    file(READ ${PREFIX}/README.txt readme)
    string(REGEX MATCH "\n *(cc host\\.c [^\n]+)" found "${readme}")
    set(line ${CMAKE_MATCH_1})
    if(NOT line)
        message(FATAL_ERROR "README.txt gives no pkg-config build line (cc host.c ...)")
    endif()
    string(REGEX REPLACE "^cc host\\.c" "\"${C_COMPILER}\" ${C_FLAGS} \"${HOST_SOURCE}\"" line "${line}")
    string(REGEX REPLACE "-o host$" "-o \"${work}/pkg_config_host\"" line "${line}")
    set(ENV{PKG_CONFIG_PATH} ${PREFIX}/lib/pkgconfig)
    run(sh -c "${line}")

    # Both hosts in a kiosk folder with the library (its links kept): each
    # loads that folder's library, not the install tree's.
    set(kiosk ${work}/kiosk)
    file(MAKE_DIRECTORY ${kiosk})
    file(GLOB libraries ${PREFIX}/libquorbel.so*)
    list(FILTER libraries EXCLUDE REGEX "\\.debug$")
    file(COPY ${libraries} ${work}/cmake/c_host ${work}/pkg_config_host DESTINATION ${kiosk})
    file(REAL_PATH ${kiosk} kiosk)
    foreach(host c_host pkg_config_host)
        set(ENV{LD_DEBUG} libs)
        execute_process(COMMAND ${kiosk}/${host} WORKING_DIRECTORY ${kiosk}
                        RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE loader)
        unset(ENV{LD_DEBUG})
        if(failed)
            message(FATAL_ERROR "${host} in the kiosk folder failed (${failed}):\n${out}${loader}")
        endif()
        string(REGEX MATCH "calling init: ([^\n]*libquorbel[^\n]*)" found "${loader}")
        set(loaded ${CMAKE_MATCH_1})
        if(NOT loaded STREQUAL "${kiosk}/libquorbel.so.0")
            message(FATAL_ERROR "${host} in the kiosk folder loaded \"${loaded}\", "
                                "not ${kiosk}/libquorbel.so.0")
        endif()
        message(STATUS "${host} in the kiosk folder: ${out}loads ${loaded}")
    endforeach()
endif()

# Passed: the tree and the hosts go (a failure above keeps them for a look).
file(REMOVE_RECURSE ${PREFIX} ${PREFIX}-hosts)
