# libxml2 from Debian's source package (fetched by scripts/setup), built as a
# static library with only the parser the installer needs.
set(_xml_src "${AV_DEPS_DIR}/libxml2-src")
if(NOT EXISTS "${_xml_src}/CMakeLists.txt")
  message(FATAL_ERROR "libxml2 source missing in ${_xml_src}: run scripts/setup")
endif()
# The one version of Debian's libxml2 source that the build takes
# (cmake/libxml2-source-version, which scripts/setup fetches too).
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/libxml2-source-version" AV_LIBXML2_VERSION LIMIT_COUNT 1)
file(STRINGS "${_xml_src}/debian/changelog" _xml_changelog LIMIT_COUNT 1)
string(REGEX MATCH "^[^ ]+ \\(([^)]+)\\)" _xml_found "${_xml_changelog}")
if(NOT CMAKE_MATCH_1 STREQUAL AV_LIBXML2_VERSION)
  message(FATAL_ERROR "${_xml_src} holds libxml2 ${CMAKE_MATCH_1}, the build takes ${AV_LIBXML2_VERSION} "
                      "(cmake/libxml2-source-version): run scripts/setup")
endif()
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${CMAKE_CURRENT_LIST_DIR}/libxml2-source-version" "${_xml_src}/debian/changelog")
foreach(_opt ICONV ICU LZMA ZLIB PYTHON HTTP FTP CATALOG PROGRAMS TESTS HTML XPATH XPTR
             SCHEMAS SCHEMATRON READER WRITER VALID C14N DEBUG DOCB LEGACY MODULES
             PATTERN REGEXPS XINCLUDE SAX1 ISO8859X)
  set(LIBXML2_WITH_${_opt} OFF CACHE BOOL "" FORCE)
endforeach()
set(LIBXML2_WITH_THREADS ON CACHE BOOL "" FORCE)
set(LIBXML2_WITH_TREE ON CACHE BOOL "" FORCE)
set(LIBXML2_WITH_OUTPUT OFF CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
include("${CMAKE_CURRENT_LIST_DIR}/Libxml2Checks.cmake")
add_subdirectory("${_xml_src}" "${CMAKE_BINARY_DIR}/_deps/libxml2" EXCLUDE_FROM_ALL SYSTEM)
# Static on both sides: compiled without it, every libxml2 function would be
# exported from the installer.
target_compile_definitions(LibXml2 PUBLIC LIBXML_STATIC)
# No unwind tables for its C code: the only exception that the reader's
# callbacks can raise inside it is std::bad_alloc, which nothing catches and
# which ends the process with or without them.
target_compile_options(LibXml2 PRIVATE -w -fno-asynchronous-unwind-tables -fno-unwind-tables)
# libxml2 formats its messages with msvcrt's printf family and reads with
# its sscanf, not with MinGW's own C99 ones (which bring their own scanf and
# floating-point conversions, about 30 KB): it uses no format that the two
# read differently (no %z, %ll or %j).
target_compile_definitions(LibXml2 PRIVATE __USE_MINGW_ANSI_STDIO=0)
# libxml2's files each define their own static helpers of the same names.
set_target_properties(LibXml2 PROPERTIES UNITY_BUILD OFF)
