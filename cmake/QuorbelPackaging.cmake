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
if(QUORBEL_SPLIT_DEBUG_INFO)
    install(FILES ${CMAKE_BINARY_DIR}/debug/$<TARGET_FILE_NAME:quorbel>.debug DESTINATION .)
endif()
if(WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/api/quorbel.def ${CMAKE_BINARY_DIR}/lib/Quorbel.lib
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

# pkg-config: the Windows build links mingw hosts through the import library.
if(WIN32)
    set(QUORBEL_PC_LIBDIR "\${prefix}/lib")
    set(QUORBEL_PC_LIBS "-lQuorbel")
else()
    set(QUORBEL_PC_LIBDIR "\${prefix}")
    set(QUORBEL_PC_LIBS "-lquorbel")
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
        DESTINATION examples/csharp)
if(WIN32)
    set(QUORBEL_LIBRARY_FILE Quorbel.dll)
    set(QUORBEL_EXE_SUFFIX .exe)
    set(QUORBEL_README_LIBS "Quorbel.lib (Visual C++, clang-cl) and libQuorbel.dll.a (mingw),\n      import libraries made from quorbel.def, the export list")
else()
    set(QUORBEL_LIBRARY_FILE libquorbel.so)
    set(QUORBEL_EXE_SUFFIX "")
    set(QUORBEL_README_LIBS "for host builds:")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in ${CMAKE_BINARY_DIR}/packaging/README.txt
               @ONLY)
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
