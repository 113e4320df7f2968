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
