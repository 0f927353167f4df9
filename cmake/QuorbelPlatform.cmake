# quorbel_windows_sources(TARGET FILE...): the files of TARGET that include
# windows.h, compiled with its lean form (WIN32_LEAN_AND_MEAN) and without
# its min and max macros (NOMINMAX). No other file sees either definition.
function(quorbel_windows_sources target)
    set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${target} APPEND
                 PROPERTY COMPILE_DEFINITIONS WIN32_LEAN_AND_MEAN NOMINMAX)
endfunction()
