# Moves a freshly linked binary's debug info into its debug file, strips the
# binary and links it to that file (.gnu_debuglink). A binary that already
# has its link was split before and is left alone: a build step re-run
# without a new link (a shared object's name links, say) would otherwise
# overwrite the debug file with an empty one.
#   cmake -DOBJCOPY=... -DOBJDUMP=... -DFILE=... -DDEBUG_FILE=... -P split_debug_info.cmake

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "failed (${failed}): ${ARGN}\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

run(${OBJDUMP} -h ${FILE})
if(output MATCHES "\\.gnu_debuglink")
    return()
endif()
get_filename_component(folder ${DEBUG_FILE} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
run(${OBJCOPY} --only-keep-debug ${FILE} ${DEBUG_FILE})
# --strip-all leaves what loading needs: the dynamic symbols of an ELF file,
# the export and import tables of a PE file.
run(${OBJCOPY} --strip-all ${FILE})
run(${OBJCOPY} --add-gnu-debuglink=${DEBUG_FILE} ${FILE})
