# cmake -DEXE=<installer> [-DMANIFEST_TEMPLATE=<file> -DMANIFEST=<file>
#       -DPROJECT_VERSION=... -DAV_PRODUCT_DISPLAY_NAME=... -DAV_PRODUCT_CODE=...
#       -DAV_DOWNLOAD_URL=...] [-DALSO=<file>|<file>...] -P InstallerChecksum.cmake
#
# Writes "<EXE>.sha256" (the SHA-256 digest and the file name, as sha256sum
# prints them) for the finished installer, signed or not, then for each file
# of ALSO that ships beside it, and, when asked, the package manifest from
# its template with the installer's digest.
file(SHA256 "${EXE}" INSTALLER_SHA256)
get_filename_component(name "${EXE}" NAME)
set(sums "${INSTALLER_SHA256}  ${name}\n")
string(REPLACE "|" ";" also "${ALSO}")
foreach(file IN LISTS also)
  file(SHA256 "${file}" digest)
  get_filename_component(file_name "${file}" NAME)
  string(APPEND sums "${digest}  ${file_name}\n")
endforeach()
file(WRITE "${EXE}.sha256" "${sums}")
if(MANIFEST)
  configure_file("${MANIFEST_TEMPLATE}" "${MANIFEST}" @ONLY)
endif()
