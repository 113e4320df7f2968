# av_add_installer(NAME <target> PAYLOAD_DIR <folder> [DEPENDS <targets>]
#                  [BAD_DIGEST_FOR <file name>] [SOURCES <files>]
#                  [SIGN_PKCS12 <file> SIGN_PASSWORD_FILE <file> [SIGN_TIMESTAMP_URL <url>]]
#                  [MANIFEST <file>] [NOTICES <file> BUILD_INFO <file>])
# builds an installer executable that embeds the files of PAYLOAD_DIR under
# the resource ids and languages listed in resources/payloads.csv, with the
# SHA-256 digest of each beside them. BAD_DIGEST_FOR records a wrong digest
# for that one file, and SOURCES adds files to the executable beside its
# entry point, such as a test's stand-in for what the system cannot show
# under Wine (variants for tests). SIGN_PKCS12 signs the finished
# executable with the certificate and key of that PKCS#12 file. Beside the
# finished executable the build writes "<executable>.sha256" (its SHA-256
# digest, as sha256sum prints it), and with MANIFEST the package manifest
# (resources/winget-manifest.yaml.in) that names that digest. NOTICES writes
# the licence texts of every third-party library that the link map shows
# linked into the executable, and BUILD_INFO the versions of the toolchain
# and of those libraries (cmake/third_party_notices.py); the ".sha256" file
# lists them after the executable.
set(AV_PAYLOAD_TABLE "${CMAKE_SOURCE_DIR}/resources/payloads.csv")
set(AV_PAYLOAD_DIGEST_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/PayloadDigests.cmake")
set(AV_SIGN_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/SignInstaller.cmake")
set(AV_CHECKSUM_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/InstallerChecksum.cmake")
set(AV_MANIFEST_TEMPLATE "${CMAKE_SOURCE_DIR}/resources/winget-manifest.yaml.in")
set(AV_NOTICES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/third_party_notices.py")

# The executable's five icon resources show the same images. The resource
# compiler would store the images of installer.ico once for every ICON
# statement; instead installer.rc names the file once, for the window's
# icon, whose images it stores under the icon ids 1 to N (the script's only
# ICON statement), and this writes the other four icon groups as directories
# of those same images (generated/icon_groups.rc, included by installer.rc).
function(_av_write_icon_groups ico out_rc)
  file(READ "${ico}" hex HEX)
  string(SUBSTRING "${hex}" 8 2 count_lo)
  string(SUBSTRING "${hex}" 10 2 count_hi)
  math(EXPR count "0x${count_hi}${count_lo}" OUTPUT_FORMAT DECIMAL)
  # A group directory: the file's header, then each image's entry with the
  # image's id in place of its offset in the file.
  set(words "0, 1, ${count}")
  foreach(i RANGE 1 ${count})
    math(EXPR at "(6 + 16 * (${i} - 1)) * 2")
    foreach(w RANGE 0 5)
      math(EXPR w_at "${at} + ${w} * 4")
      string(SUBSTRING "${hex}" ${w_at} 2 lo)
      math(EXPR hi_at "${w_at} + 2")
      string(SUBSTRING "${hex}" ${hi_at} 2 hi)
      string(APPEND words ", 0x${hi}${lo}")
    endforeach()
    string(APPEND words ", ${i}")
  endforeach()
  set(text "// Generated from resources/installer.ico by cmake/Installer.cmake.\n")
  foreach(id 149 150 151 154)
    string(APPEND text "${id} 14 {${words}}\n")
  endforeach()
  file(WRITE "${out_rc}.new" "${text}")
  file(COPY_FILE "${out_rc}.new" "${out_rc}" ONLY_IF_DIFFERENT)
  file(REMOVE "${out_rc}.new")
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ico}")
endfunction()
_av_write_icon_groups("${CMAKE_SOURCE_DIR}/resources/installer.ico" "${CMAKE_BINARY_DIR}/generated/icon_groups.rc")

# Writes the resource script of the payloads; returns their paths and the
# "<resource id>|<path>" rows for av_add_payload_digest_rc.
function(av_generate_payload_rc out_rc payload_dir out_files out_entries)
  file(STRINGS "${AV_PAYLOAD_TABLE}" rows REGEX "^[0-9]")
  set(text "// Generated from resources/payloads.csv: the embedded payload files.\n")
  set(files "")
  set(entries "")
  foreach(row IN LISTS rows)
    string(REPLACE ";" "|" row "${row}")
    string(REGEX MATCH "^([0-9]+)\\|([^|]+)\\|([0-9]+)$" ok "${row}")
    if(NOT ok)
      message(FATAL_ERROR "bad row in payloads.csv: ${row}")
    endif()
    set(id ${CMAKE_MATCH_1})
    set(name "${CMAKE_MATCH_2}")
    math(EXPR primary "${CMAKE_MATCH_3} & 1023")
    math(EXPR sub "${CMAKE_MATCH_3} >> 10")
    string(APPEND text "LANGUAGE ${primary}, ${sub}\n${id} AvFILES \"${payload_dir}/${name}\"\n")
    list(APPEND files "${payload_dir}/${name}")
    list(APPEND entries "${id}|${payload_dir}/${name}")
  endforeach()
  file(GENERATE OUTPUT "${out_rc}" CONTENT "${text}")
  set(${out_files} "${files}" PARENT_SCOPE)
  set(${out_entries} "${entries}" PARENT_SCOPE)
endfunction()

# av_add_payload_digest_rc(OUTPUT <rc> ENTRIES <id>|<path>... [BAD_DIGEST_FOR <file name>]
#                          [DEPENDS <targets>])
# generates, at build time, the resource script of the "AvDIGEST" resource
# that records the SHA-256 digest of each file; the files may themselves be
# made by other targets (DEPENDS) during the same build.
function(av_add_payload_digest_rc)
  cmake_parse_arguments(ARG "" "OUTPUT;BAD_DIGEST_FOR" "ENTRIES;DEPENDS" ${ARGN})
  set(files "")
  set(names "")
  foreach(entry IN LISTS ARG_ENTRIES)
    string(REGEX REPLACE "^[0-9]+\\|" "" file "${entry}")
    list(APPEND files "${file}")
    get_filename_component(name "${file}" NAME)
    list(APPEND names "${name}")
  endforeach()
  if(ARG_BAD_DIGEST_FOR AND NOT ARG_BAD_DIGEST_FOR IN_LIST names)
    message(FATAL_ERROR "BAD_DIGEST_FOR ${ARG_BAD_DIGEST_FOR}: not one of the payloads (${names})")
  endif()
  string(REPLACE ";" "\n" rows "${ARG_ENTRIES}")
  set(list_file "${ARG_OUTPUT}.list")
  file(GENERATE OUTPUT "${list_file}" CONTENT "${rows}\n")
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND ${CMAKE_COMMAND} "-DLIST=${list_file}" "-DOUTPUT=${ARG_OUTPUT}"
            "-DBAD_DIGEST_FOR=${ARG_BAD_DIGEST_FOR}" -P "${AV_PAYLOAD_DIGEST_SCRIPT}"
    DEPENDS ${files} "${list_file}" "${AV_PAYLOAD_DIGEST_SCRIPT}" ${ARG_DEPENDS}
    COMMENT "Recording the payload digests in ${ARG_OUTPUT}"
    VERBATIM)
endfunction()

# Signs `target` in place after linking, when every resource is in it.
function(_av_sign_installer target pkcs12 password_file timestamp_url)
  if(NOT password_file)
    message(FATAL_ERROR "${target}: signing with ${pkcs12} needs the file that holds its password "
                        "(AV_SIGN_PASSWORD_FILE)")
  endif()
  find_program(AV_OSSLSIGNCODE osslsigncode REQUIRED)
  # A new certificate or password signs the installer again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${pkcs12}" "${password_file}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DOSSLSIGNCODE=${AV_OSSLSIGNCODE}" "-DEXE=$<TARGET_FILE:${target}>"
            "-DPKCS12=${pkcs12}" "-DPASSWORD_FILE=${password_file}" "-DTIMESTAMP_URL=${timestamp_url}"
            -P "${AV_SIGN_SCRIPT}"
    COMMENT "Signing ${target}"
    VERBATIM)
endfunction()

function(av_add_installer)
  cmake_parse_arguments(ARG ""
    "NAME;PAYLOAD_DIR;BAD_DIGEST_FOR;SIGN_PKCS12;SIGN_PASSWORD_FILE;SIGN_TIMESTAMP_URL;MANIFEST;NOTICES;BUILD_INFO"
    "DEPENDS;SOURCES"
    ${ARGN})
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_payloads.rc")
  av_generate_payload_rc("${rc}" "${ARG_PAYLOAD_DIR}" files entries)
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${files}")
  set(digest_rc "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_digests.rc")
  av_add_payload_digest_rc(OUTPUT "${digest_rc}" ENTRIES ${entries}
                           BAD_DIGEST_FOR "${ARG_BAD_DIGEST_FOR}" DEPENDS ${ARG_DEPENDS})
  # The entry point, with how the C++ runtime's failures end it, is compiled once
  # for every installer of the build.
  if(NOT TARGET av_installer_entry)
    add_library(av_installer_entry OBJECT "${CMAKE_SOURCE_DIR}/shell/main.cpp"
                "${CMAKE_SOURCE_DIR}/shell/runtime_failures.cpp")
    target_link_libraries(av_installer_entry PRIVATE av_shell)
    target_include_directories(av_installer_entry PRIVATE "${CMAKE_SOURCE_DIR}")
  endif()
  add_executable(${ARG_NAME} WIN32 $<TARGET_OBJECTS:av_installer_entry> ${ARG_SOURCES} "${rc}" "${digest_rc}"
                 "${CMAKE_SOURCE_DIR}/resources/installer.rc")
  # The resource compiler reports no dependencies: a changed string table,
  # dialog or manifest that installer.rc includes compiles it again.
  file(GLOB resource_parts "${CMAKE_SOURCE_DIR}/resources/*.rc" "${CMAKE_SOURCE_DIR}/resources/*.h"
       "${CMAKE_SOURCE_DIR}/resources/*.manifest" "${CMAKE_SOURCE_DIR}/resources/*.ico")
  list(APPEND resource_parts "${CMAKE_BINARY_DIR}/generated/product_version.h"
       "${CMAKE_BINARY_DIR}/generated/icon_groups.rc")
  set_source_files_properties("${CMAKE_SOURCE_DIR}/resources/installer.rc" PROPERTIES
                              OBJECT_DEPENDS "${resource_parts}")
  target_link_libraries(${ARG_NAME} PRIVATE av_shell)
  # Sections on page boundaries in the file, so that the loader can map the
  # payloads from the image instead of copying them into private memory
  # (a loader may copy an image whose sections are not page-aligned in the
  # file whole).
  target_link_options(${ARG_NAME} PRIVATE -municode -Wl,--file-alignment,4096)
  # The linker's map of what went into the executable, for bench/size; it
  # changes nothing in the executable itself.
  target_link_options(${ARG_NAME} PRIVATE "-Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.map")
  target_include_directories(${ARG_NAME} PRIVATE "${CMAKE_SOURCE_DIR}")
  if(ARG_DEPENDS)
    add_dependencies(${ARG_NAME} ${ARG_DEPENDS})
  endif()
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  if(ARG_SIGN_PKCS12)
    _av_sign_installer(${ARG_NAME} "${ARG_SIGN_PKCS12}" "${ARG_SIGN_PASSWORD_FILE}"
                       "${ARG_SIGN_TIMESTAMP_URL}")
  endif()
  # After signing, which runs first: the digest is the shipped file's.
  set(manifest_args)
  set(byproducts "${CMAKE_BINARY_DIR}/bin/${ARG_NAME}.exe.sha256")
  if(ARG_MANIFEST)
    set(manifest_args "-DMANIFEST_TEMPLATE=${AV_MANIFEST_TEMPLATE}" "-DMANIFEST=${ARG_MANIFEST}"
        "-DPROJECT_VERSION=${PROJECT_VERSION}" "-DAV_PRODUCT_DISPLAY_NAME=${AV_PRODUCT_DISPLAY_NAME}"
        "-DAV_PRODUCT_CODE=${AV_PRODUCT_CODE}" "-DAV_DOWNLOAD_URL=${AV_DOWNLOAD_URL}")
    list(APPEND byproducts "${ARG_MANIFEST}")
    set_property(TARGET ${ARG_NAME} APPEND PROPERTY LINK_DEPENDS "${AV_MANIFEST_TEMPLATE}")
  endif()
  set(notices_command)
  if(ARG_NOTICES)
    set(notices_command COMMAND "${AV_PYTHON3}" "${AV_NOTICES_SCRIPT}"
        "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.map" "${AV_DEPS_DIR}/libxml2-src"
        "$<TARGET_FILE:${ARG_NAME}>" "${PROJECT_VERSION}" "${ARG_NOTICES}" "${ARG_BUILD_INFO}"
        "${CMAKE_CXX_COMPILER}" "${CMAKE_LINKER}" "${CMAKE_RC_COMPILER}" "${CMAKE_VERSION}")
    list(APPEND manifest_args "-DALSO=${ARG_NOTICES}|${ARG_BUILD_INFO}")
    list(APPEND byproducts "${ARG_NOTICES}" "${ARG_BUILD_INFO}")
    set_property(TARGET ${ARG_NAME} APPEND PROPERTY LINK_DEPENDS "${AV_NOTICES_SCRIPT}")
  endif()
  add_custom_command(TARGET ${ARG_NAME} POST_BUILD
    ${notices_command}
    COMMAND ${CMAKE_COMMAND} "-DEXE=$<TARGET_FILE:${ARG_NAME}>" ${manifest_args} -P "${AV_CHECKSUM_SCRIPT}"
    BYPRODUCTS ${byproducts}
    COMMENT "Writing the SHA-256 digest of ${ARG_NAME}"
    VERBATIM)
endfunction()
