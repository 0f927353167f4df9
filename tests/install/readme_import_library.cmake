# Makes an import library from lib/quorbel.def exactly as README.txt tells an
# integrator to: its llvm-dlltool line, run in a folder laid out like the
# install tree (lib/quorbel.def), with this machine's llvm-dlltool for the
# command's first word.
#   cmake -DREADME=... -DDEF=... -DDLLTOOL=... -DDIR=... -P readme_import_library.cmake

file(READ ${README} readme)
string(REGEX MATCHALL "\n *llvm-dlltool [^\r\n]+" lines "${readme}")
list(LENGTH lines count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "README.txt gives ${count} llvm-dlltool lines, expected one")
endif()
string(REGEX REPLACE "^\n *llvm-dlltool " "" arguments "${lines}")
separate_arguments(arguments UNIX_COMMAND "${arguments}")
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/lib)
file(COPY ${DEF} DESTINATION ${DIR}/lib)
execute_process(COMMAND ${DLLTOOL} ${arguments} WORKING_DIRECTORY ${DIR}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
    message(FATAL_ERROR "llvm-dlltool ${arguments} failed (${failed}):\n${out}")
endif()
message(STATUS "made as README.txt says: llvm-dlltool ${arguments}")
