# The installer's code is compiled for size: it spends its time in file
# writes, flushes and the system's calls, not in its own loops, so -O3's
# unrolled and inlined copies only add to the download. Every function and
# object gets a section of its own, and the linker drops the sections that
# nothing refers to (libxml2 functions the reader never calls, for one).
# Included before the subsystems' folders; tests that compile their own code
# at -O0 still do, as their option comes later on the command line.
add_compile_options($<$<AND:$<CONFIG:Release>,$<COMPILE_LANGUAGE:C,CXX>>:-Os>
                    $<$<COMPILE_LANGUAGE:C,CXX>:-ffunction-sections>
                    $<$<COMPILE_LANGUAGE:C,CXX>:-fdata-sections>)
add_link_options(-Wl,--gc-sections)

# The installer's own code throws nothing and catches nothing: the only
# exceptions that reach it are the library's (std::bad_alloc and the like),
# and nothing catches them, so they end the process at their throw with or
# without exception support in the frames between. Its libraries and entry
# point are therefore compiled without it, and on i686 without the DWARF
# unwind tables that only C++ exceptions read (the system's own exception
# handling on i686 walks the stack's frame chain, not these tables). That
# matters beyond the tables themselves: the linker script keeps every
# .eh_frame section, and each table refers to every function of its object,
# so --gc-sections could drop no function of code that has them. Tests keep
# exceptions: their own code and GoogleTest are compiled as before.
set(AV_SHIPPED_CODE_TARGETS av_platform av_framework av_registry av_setupinfo av_process av_engine
                            av_shell av_installer_entry)
set(_av_shipped_cxx "$<AND:$<COMPILE_LANGUAGE:CXX>,$<IN_LIST:$<TARGET_PROPERTY:NAME>,${AV_SHIPPED_CODE_TARGETS}>>")
add_compile_options("$<${_av_shipped_cxx}:-fno-exceptions>")
if(AV_TARGET_ARCH STREQUAL "i686")
  add_compile_options("$<${_av_shipped_cxx}:-fno-asynchronous-unwind-tables>"
                      "$<${_av_shipped_cxx}:-fno-unwind-tables>")
endif()

# The installer's code is compiled as C++20. Up to C++17 libstdc++ declares
# its std::string and std::wstring instantiations extern, so every program
# links the library's whole instantiation (about 35 KB each on i686, with
# every member it has, kept whole by their unwind tables); from C++20 on,
# the code instantiates the members it uses, and --gc-sections keeps only
# those. Set once every target exists, at the end of the top folder.
function(_av_shipped_code_standard)
  set_target_properties(${AV_SHIPPED_CODE_TARGETS} PROPERTIES CXX_STANDARD 20)
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _av_shipped_code_standard)
