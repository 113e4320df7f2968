# Builds our sample payload files. av_add_sample_payloads writes the fifteen
# files under their install names into DIR; options build variants for tests:
#   VERSION <a.b.c.d>          file version of the engine DLLs and programs
#   RUNTIME_REGISTERS_NOTHING  a runtime package that registers no product key
#   RUNTIME_EXIT_CODE <n>      a runtime package that ends with exit code n
#   THEME_BYTES <n>            a theme file of n random bytes (a large payload)
#   BASE <name>                copy the files that do not differ from the set
#                              <name> (of the same VERSION) instead of building them
# The target <NAME>_payloads stands for the finished folder.
set(AV_SAMPLE_PAYLOAD_DIR "${CMAKE_BINARY_DIR}/payloads/sample" CACHE INTERNAL "")
# For tests: the sample set with a runtime package that registers nothing.
set(AV_NORUNTIME_PAYLOAD_DIR "${CMAKE_BINARY_DIR}/payloads/noruntime" CACHE INTERNAL "")
set(AV_PAYLOAD_SOURCE_DIR "${CMAKE_SOURCE_DIR}/payloads")

function(_av_sample_binary variant dir kind file_name source version)
  string(MAKE_C_IDENTIFIER "${variant}_${file_name}" target)
  if(kind STREQUAL "dll")
    add_library(${target} SHARED "${source}")
    set(file_type VFT_DLL)
  else()
    add_executable(${target} WIN32 "${source}")
    target_link_options(${target} PRIVATE -municode)
    set(file_type VFT_APP)
  endif()
  string(REPLACE "." "," AV_VERSION_COMMAS "${version}")
  # The product version in version.rc.in is the project's, whatever the file version.
  set(AV_VERSION "${version}")
  set(AV_FILE_NAME "${file_name}")
  set(AV_FILE_TYPE "${file_type}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file("${AV_PAYLOAD_SOURCE_DIR}/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  get_filename_component(base "${file_name}" NAME_WE)
  get_filename_component(ext "${file_name}" EXT)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${base}" SUFFIX "${ext}"
    RUNTIME_OUTPUT_DIRECTORY "${dir}"
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/${variant}_lib")
  target_compile_definitions(${target} PRIVATE "AV_SAMPLE_NAME=L\"${file_name}\""
                             "AV_SAMPLE_VERSION=L\"${version}\"")
  set(_av_last_target ${target} PARENT_SCOPE)
endfunction()

function(av_add_sample_payloads)
  cmake_parse_arguments(ARG "RUNTIME_REGISTERS_NOTHING" "NAME;DIR;VERSION;THEME_BYTES;BASE;RUNTIME_EXIT_CODE" ""
                        ${ARGN})
  set(runtime_differs FALSE)
  if(ARG_RUNTIME_REGISTERS_NOTHING OR ARG_RUNTIME_EXIT_CODE)
    set(runtime_differs TRUE)
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${PROJECT_VERSION})
  endif()
  set(src "${AV_PAYLOAD_SOURCE_DIR}")
  set(targets "")
  set(copies "")
  if(ARG_BASE)
    set(base_dir "${AV_PAYLOADS_${ARG_BASE}_DIR}")
  endif()
  # Builds one binary of the set, or copies it from the base set unless it
  # differs from there (`differs`: TRUE or FALSE).
  macro(_av_payload_binary kind file_name source version differs)
    if(ARG_BASE AND NOT ${differs})
      add_custom_command(OUTPUT "${ARG_DIR}/${file_name}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${ARG_DIR}"
        COMMAND ${CMAKE_COMMAND} -E copy "${base_dir}/${file_name}" "${ARG_DIR}/${file_name}"
        DEPENDS ${ARG_BASE}_payloads "${base_dir}/${file_name}"
        VERBATIM)
      list(APPEND copies "${ARG_DIR}/${file_name}")
    else()
      _av_sample_binary(${ARG_NAME} "${ARG_DIR}" ${kind} "${file_name}" "${source}" ${version})
      list(APPEND targets ${_av_last_target})
    endif()
  endmacro()
  foreach(lib AvBasicLib92 AvClassLib92 AvHttpLib92 AvMemPoolLib92 ArventiumLib92
              npAVLauncherPlugin92 npArventiumPlugin92)
    _av_payload_binary(dll "${lib}.dll" "${src}/sample_library.c" ${ARG_VERSION} FALSE)
    if(lib STREQUAL "AvBasicLib92" AND NOT ARG_BASE)
      set(basic ${_av_last_target})
    endif()
  endforeach()
  _av_payload_binary(dll "ArventiumAX92.dll" "${src}/sample_control.c" ${ARG_VERSION} FALSE)
  if(NOT ARG_BASE)
    target_link_libraries(${_av_last_target} PRIVATE ${basic})
    # A COM server exports "DllRegisterServer" undecorated, as the system
    # looks it up; i386 stdcall names otherwise carry "@0", and the installer
    # would find no entry point and register nothing.
    if(AV_TARGET_ARCH STREQUAL "i686")
      target_link_options(${_av_last_target} PRIVATE -Wl,--kill-at)
    endif()
  endif()
  # GDI+ is a system library; the sample carries a version of its own.
  _av_payload_binary(dll "gdiplus.dll" "${src}/sample_library.c" 5.1.3102.5581 FALSE)
  _av_payload_binary(exe "Arventium.exe" "${src}/sample_program.c" ${ARG_VERSION} FALSE)
  _av_payload_binary(exe "AVEngineUninstaller.exe" "${src}/sample_program.c" ${ARG_VERSION} FALSE)
  _av_payload_binary(exe "vcredist_x86.exe" "${src}/sample_runtime_package.c" 8.0.50727.4053
                     ${runtime_differs})
  if(ARG_RUNTIME_REGISTERS_NOTHING)
    target_compile_definitions(${_av_last_target} PRIVATE AV_REGISTER_NOTHING)
  endif()
  if(ARG_RUNTIME_EXIT_CODE)
    target_compile_definitions(${_av_last_target} PRIVATE "AV_EXIT_CODE=${ARG_RUNTIME_EXIT_CODE}")
  endif()
  set(AV_PAYLOADS_${ARG_NAME}_DIR "${ARG_DIR}" CACHE INTERNAL "")

  # The text payloads: copied, and plugin.reg turned into UTF-16LE with BOM
  # and CRLF line ends, as a registry export is written.
  if(ARG_THEME_BYTES)
    set(theme_command COMMAND sh -c "head -c ${ARG_THEME_BYTES} /dev/urandom > \"$1\"" sh "${ARG_DIR}/default.avtheme")
  else()
    set(theme_command COMMAND ${CMAKE_COMMAND} -E copy "${src}/default.avtheme" "${ARG_DIR}/default.avtheme")
  endif()
  set(texts "${ARG_DIR}/OpenSource License.txt" "${ARG_DIR}/default.avtheme" "${ARG_DIR}/plugin.reg")
  add_custom_command(
    OUTPUT ${texts}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ARG_DIR}"
    COMMAND ${CMAKE_COMMAND} -E copy "${src}/licence.txt" "${ARG_DIR}/OpenSource License.txt"
    ${theme_command}
    COMMAND sh "${CMAKE_SOURCE_DIR}/scripts/utf16-reg" "${src}/plugin.reg.in" "${ARG_DIR}/plugin.reg"
    DEPENDS "${src}/licence.txt" "${src}/default.avtheme" "${src}/plugin.reg.in"
            "${CMAKE_SOURCE_DIR}/scripts/utf16-reg"
    VERBATIM)
  add_custom_target(${ARG_NAME}_payloads ALL DEPENDS ${texts} ${copies} ${targets})
endfunction()
