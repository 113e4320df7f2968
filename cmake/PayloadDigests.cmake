# cmake -DLIST=<file> -DOUTPUT=<rc> [-DBAD_DIGEST_FOR=<file name>] -P PayloadDigests.cmake
#
# Run at build time, after the payload files exist: writes a resource script
# with one resource of type "AvDIGEST", id 1, whose data is one 36-byte record
# per row of LIST ("<resource id>|<path>"): the resource id as a 32-bit
# little-endian number, then the 32 bytes of the SHA-256 digest of the file.
# BAD_DIGEST_FOR names one file whose recorded digest is made wrong (its first
# byte inverted), for installers that tests expect to be refused.
file(STRINGS "${LIST}" rows)
set(records "")
set(spoiled "")
foreach(row IN LISTS rows)
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} id)
  math(EXPR start "${bar} + 1")
  string(SUBSTRING "${row}" ${start} -1 path)
  file(SHA256 "${path}" digest)
  get_filename_component(name "${path}" NAME)
  if(BAD_DIGEST_FOR AND name STREQUAL BAD_DIGEST_FOR)
    string(SUBSTRING "${digest}" 0 2 first)
    string(SUBSTRING "${digest}" 2 -1 rest)
    # Adding 0x100 keeps two hex digits after the leading "0x1".
    math(EXPR first "(0x${first} ^ 0xff) + 0x100" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${first}" 3 2 first)
    set(digest "${first}${rest}")
    set(spoiled "${name}")
  endif()
  # Raw resource data is written in 16-bit little-endian words.
  set(record "  ${id}L")
  foreach(i RANGE 0 60 4)
    string(SUBSTRING "${digest}" ${i} 2 low)
    math(EXPR j "${i} + 2")
    string(SUBSTRING "${digest}" ${j} 2 high)
    string(APPEND record ", 0x${high}${low}")
  endforeach()
  list(APPEND records "${record}")
endforeach()
if(BAD_DIGEST_FOR AND NOT spoiled)
  message(FATAL_ERROR "BAD_DIGEST_FOR ${BAD_DIGEST_FOR}: no such payload in ${LIST}")
endif()
list(JOIN records ",\n" body)
file(WRITE "${OUTPUT}" "// Generated: SHA-256 digests of the embedded payloads.\nLANGUAGE 0, 0\n1 AvDIGEST\n{\n${body}\n}\n")
