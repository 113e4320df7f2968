# cmake -DOSSLSIGNCODE=<program> -DEXE=<installer> -DPKCS12=<file> -DPASSWORD_FILE=<file>
#       [-DTIMESTAMP_URL=<url>] -P SignInstaller.cmake
#
# Signs EXE in place: Authenticode with SHA-256 by the certificate and key of
# PKCS12, whose password osslsigncode reads from PASSWORD_FILE itself, so it
# never shows on a command line; TIMESTAMP_URL names an RFC 3161 server.
# When signing fails the unsigned EXE is deleted, so that it cannot be taken
# for the signed one.
set(signed "${EXE}.signed")
file(REMOVE "${signed}")
set(timestamp "")
if(TIMESTAMP_URL)
  set(timestamp -ts "${TIMESTAMP_URL}")
endif()
execute_process(
  COMMAND "${OSSLSIGNCODE}" sign -pkcs12 "${PKCS12}" -readpass "${PASSWORD_FILE}" -h sha256
          -n "ARVENTIUM Engine Installer" ${timestamp} -in "${EXE}" -out "${signed}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${signed}" "${EXE}")
  message(FATAL_ERROR "osslsigncode could not sign ${EXE} with ${PKCS12} (exit ${result})")
endif()
# osslsigncode writes a new file; the installer keeps the mode the linker gave it.
file(RENAME "${signed}" "${EXE}")
file(CHMOD "${EXE}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                     WORLD_READ WORLD_EXECUTE)
