# Delay-import libraries for the system DLLs the installer calls, so that its
# import table names only the kernel and the C runtime. Every other library
# is then loaded at its first call, after the entry point has restricted the
# DLL search to the system folder; a DLL planted beside the installer (or one
# that a system library would pull in while the imports are resolved) never
# gets the chance to run first.
#
# av_system_libraries: link this instead of naming user32, advapi32 and the
# like. The libraries are made once per build folder from the toolchain's
# import libraries: every function they export becomes a delay import.
set(AV_DELAY_DLLS user32 gdi32 advapi32 shell32 ole32 oleaut32 comctl32 shlwapi)
set(_av_delay_dir "${CMAKE_BINARY_DIR}/delayimp")
file(MAKE_DIRECTORY "${_av_delay_dir}")
find_program(AV_NM NAMES ${AV_TARGET_ARCH}-w64-mingw32-nm REQUIRED)
find_program(AV_DLLTOOL NAMES ${AV_TARGET_ARCH}-w64-mingw32-dlltool REQUIRED)
if(AV_TARGET_ARCH STREQUAL "i686")
  # i386 names carry a leading underscore and stdcall's @N; the DLL exports
  # them without either, which dlltool's --kill-at takes care of.
  set(_av_imp_prefix "__imp__")
  set(_av_dlltool_flags --kill-at -m i386)
else()
  set(_av_imp_prefix "__imp_")
  set(_av_dlltool_flags -m i386:x86-64)
endif()

set(_av_delay_libs "")
foreach(dll IN LISTS AV_DELAY_DLLS)
  set(out "${_av_delay_dir}/lib${dll}_delay.a")
  if(NOT EXISTS "${out}")
    unset(_av_import_lib)
    find_file(_av_import_lib lib${dll}.a PATHS /usr/${AV_TARGET_ARCH}-w64-mingw32/lib NO_DEFAULT_PATH
              NO_CACHE REQUIRED)
    execute_process(COMMAND "${AV_NM}" -g "${_av_import_lib}" OUTPUT_VARIABLE symbols
                    COMMAND_ERROR_IS_FATAL ANY)
    # Functions only: each has an import pointer and a thunk. Data exports
    # (a pointer without a thunk) cannot be delay-loaded.
    string(REGEX MATCHALL "[ \t]I ${_av_imp_prefix}[^\n\r]+" pointers "${symbols}")
    set(def "LIBRARY ${dll}.dll\nEXPORTS\n")
    foreach(pointer IN LISTS pointers)
      string(REGEX REPLACE "^[ \t]I ${_av_imp_prefix}" "" name "${pointer}")
      string(REGEX REPLACE "@[0-9]+$" "" plain "${name}")
      if(AV_TARGET_ARCH STREQUAL "i686")
        set(thunk "_${name}")
      else()
        set(thunk "${name}")
      endif()
      string(FIND "${symbols}" " T ${thunk}\n" found)
      if(NOT found EQUAL -1)
        string(APPEND def "${name}\n")
      endif()
    endforeach()
    file(WRITE "${_av_delay_dir}/${dll}.def" "${def}")
    execute_process(COMMAND "${AV_DLLTOOL}" ${_av_dlltool_flags} --input-def "${_av_delay_dir}/${dll}.def"
                            --dllname ${dll}.dll --output-delaylib "${out}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  list(APPEND _av_delay_libs "${out}")
endforeach()

add_library(av_system_libraries INTERFACE)
target_link_libraries(av_system_libraries INTERFACE ${_av_delay_libs} delayimp)
