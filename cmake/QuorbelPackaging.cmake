# Install rules and the release archive (CPack). The install tree is a kiosk
# folder with what a host developer needs beside it:
#   Quorbel.dll | libquorbel.so, its .debug file (release builds), kioskctl
#   include/quorbel.h
#   lib/quorbel.def, lib/libQuorbel.dll.a, lib/Quorbel.lib     (Windows)
#   lib/cmake/Quorbel/   find_package(Quorbel): the target Quorbel::quorbel
#   lib/pkgconfig/quorbel.pc
#   simulator/           the simulated drivers at their kiosk paths, scenarios
#   examples/            the host samples' sources (C++, Python, C#), a note each
#   README.txt
# The library sits at the top, not in lib/ or bin/, because the library and
# kioskctl look for everything relative to their own folder.

include(CMakePackageConfigHelpers)

set(QUORBEL_CMAKE_DIR lib/cmake/Quorbel)

set_target_properties(quorbel PROPERTIES EXPORT_NAME quorbel)
install(TARGETS quorbel EXPORT QuorbelTargets
        RUNTIME DESTINATION . LIBRARY DESTINATION . ARCHIVE DESTINATION lib)
install(TARGETS kioskctl RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/include/quorbel.h DESTINATION include)
if(WIN32)
    install(FILES ${CMAKE_BINARY_DIR}/lib/quorbel.def ${CMAKE_BINARY_DIR}/lib/Quorbel.lib
            DESTINATION lib)
endif()

install(EXPORT QuorbelTargets NAMESPACE Quorbel:: DESTINATION ${QUORBEL_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/QuorbelConfig.cmake.in
    ${CMAKE_BINARY_DIR}/packaging/QuorbelConfig.cmake INSTALL_DESTINATION ${QUORBEL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/QuorbelConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/QuorbelConfig.cmake
              ${CMAKE_BINARY_DIR}/packaging/QuorbelConfigVersion.cmake
        DESTINATION ${QUORBEL_CMAKE_DIR})
if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/origin-rpath.rsp DESTINATION ${QUORBEL_CMAKE_DIR})
endif()

# pkg-config: the Windows build links mingw hosts through the import library.
if(WIN32)
    set(QUORBEL_PC_LIBDIR "\${prefix}/lib")
    set(QUORBEL_PC_LIBS "-lQuorbel")
else()
    # $ORIGIN: the host loads the library from its own folder (the kiosk
    # folder), not from wherever this tree was unpacked.
    set(QUORBEL_PC_LIBDIR "\${prefix}")
    set(QUORBEL_PC_LIBS "-lquorbel -Wl,-rpath,$ORIGIN")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/quorbel.pc.in
               ${CMAKE_BINARY_DIR}/packaging/quorbel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quorbel.pc DESTINATION lib/pkgconfig)

# The simulated drivers at the paths they have in the build's kiosk folder,
# and the example scenarios with their schema.
foreach(_device bill_printer id_card_reader qr_code_scanner laser_printer)
    get_target_property(_folder sim_${_device} RUNTIME_OUTPUT_DIRECTORY)
    file(RELATIVE_PATH _folder ${QUORBEL_KIOSK_DIR} ${_folder})
    install(FILES $<TARGET_FILE:sim_${_device}> DESTINATION simulator/${_folder})
endforeach()

# Each stripped binary's debug file beside it (release builds).
get_property(_split GLOBAL PROPERTY QUORBEL_SPLIT_TARGETS)
foreach(_target IN LISTS _split)
    get_target_property(_folder ${_target} QUORBEL_KIOSK_FOLDER)
    set(_destination ${_folder})
    if(_target MATCHES "^sim_")
        set(_destination simulator/${_folder})
    endif()
    install(FILES ${QUORBEL_DEBUG_DIR}/${_folder}/$<TARGET_FILE_NAME:${_target}>.debug
            DESTINATION ${_destination})
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scenarios/ DESTINATION simulator/scenarios)

# The host samples as sources, each with its note on building and running it
# (examples/README.md speaks of this repository's build, and stays out).
set(_examples ${PROJECT_SOURCE_DIR}/examples)
install(FILES ${_examples}/cpp/README.txt ${_examples}/cpp/kiosk_demo.cpp
              ${_examples}/cpp/quorbel_loader.h ${_examples}/cpp/quorbel_loader_posix.cpp
              ${_examples}/cpp/quorbel_loader_win.cpp
        DESTINATION examples/cpp)
install(FILES ${_examples}/python/README.txt ${_examples}/python/kiosk_demo.py
        DESTINATION examples/python)
install(FILES ${_examples}/csharp/README.txt ${_examples}/csharp/KioskDemo.cs
              ${_examples}/csharp/KioskDemo.exe.config
        DESTINATION examples/csharp)
if(WIN32)
    set(_system windows)
    set(QUORBEL_LIBRARY_FILE Quorbel.dll)
    set(QUORBEL_EXE_SUFFIX .exe)
    set(QUORBEL_README_LIBS "Quorbel.lib (Visual C++, clang-cl) and libQuorbel.dll.a (mingw),\r\n      import libraries; quorbel.def, the export list to make one from\r\n      (see Building a host)")
else()
    set(_system linux)
    set(QUORBEL_LIBRARY_FILE "libquorbel.so.0.1.0, libquorbel.so.0, libquorbel.so")
    string(REPLACE "0.1.0" ${PROJECT_VERSION} QUORBEL_LIBRARY_FILE "${QUORBEL_LIBRARY_FILE}")
    set(QUORBEL_EXE_SUFFIX "")
    set(QUORBEL_README_LIBS "for host builds:")
endif()
if(WIN32)
    set(QUORBEL_LIBRARY_DEBUG_FILE Quorbel.dll.debug)
else()
    set(QUORBEL_LIBRARY_DEBUG_FILE libquorbel.so.${PROJECT_VERSION}.debug)
endif()
# The parts of README.txt that differ between the systems.
foreach(_part top hosts)
    set(_file ${PROJECT_SOURCE_DIR}/packaging/readme/${_part}-${_system}.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_file})
    file(READ ${_file} _text)
    string(TOUPPER ${_part} _part)
    if(WIN32)
        # configure_file's NEWLINE_STYLE leaves a value's own line ends.
        string(REPLACE "\n" "\r\n" _text "${_text}")
    endif()
    string(CONFIGURE "${_text}" QUORBEL_README_${_part} @ONLY)
endforeach()
# README.txt with the line ends of the system it is for (Notepad before
# Windows 10 shows a file of LF line ends as one line).
if(WIN32)
    set(_newlines CRLF)
else()
    set(_newlines UNIX)
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in ${CMAKE_BINARY_DIR}/packaging/README.txt
               @ONLY NEWLINE_STYLE ${_newlines})
install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt DESTINATION .)

set(CPACK_PACKAGE_NAME Quorbel)
set(CPACK_PACKAGE_VENDOR Tavrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME Quorbel-${PROJECT_VERSION}-win32)
else()
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME Quorbel-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
include(CPack)
