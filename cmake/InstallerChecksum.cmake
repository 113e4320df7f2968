# cmake -DEXE=<installer> [-DMANIFEST_TEMPLATE=<file> -DMANIFEST=<file>
#       -DPROJECT_VERSION=... -DAV_PRODUCT_DISPLAY_NAME=... -DAV_PRODUCT_CODE=...
#       -DAV_DOWNLOAD_URL=...] -P InstallerChecksum.cmake
#
# Writes "<EXE>.sha256" (the SHA-256 digest and the file name, as sha256sum
# prints them) for the finished installer, signed or not, and, when asked,
# the package manifest from its template with that digest.
file(SHA256 "${EXE}" INSTALLER_SHA256)
get_filename_component(name "${EXE}" NAME)
file(WRITE "${EXE}.sha256" "${INSTALLER_SHA256}  ${name}\n")
if(MANIFEST)
  configure_file("${MANIFEST_TEMPLATE}" "${MANIFEST}" @ONLY)
endif()
