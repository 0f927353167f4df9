# Warnings are errors on every compiler we build with.
function(quorbel_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
        -Woverloaded-virtual -Wformat=2 -Werror)
endfunction()

# Line tables only (-g1) for code that is there to be run, not stepped
# through: the simulated drivers, their variants and the test programs. Their
# full debug information took 4-10 MB a driver and most of a build's disk;
# backtraces, sanitizer reports and valgrind still show files and lines. The
# library's layers keep the build type's full debug information.
function(quorbel_light_debug_info target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endfunction()
