# SPDX-License-Identifier: MIT
# cmake -DIN=<cassette> -DOUT=<cassette> -DFOLDER=<folder> -P RelativeCassette.cmake
# Copies a cassette whose songs lie in FOLDER, writing each "FOLDER/name" as just "name": a song
# path without a folder is found beside its cassette. The bytes are copied unchanged otherwise
# (the file may be CP932; the folder of a build tree is plain ASCII in both encodings).
foreach(var IN ITEMS IN OUT FOLDER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RelativeCassette.cmake needs -D${var}=...")
  endif()
endforeach()
file(READ "${IN}" content)
string(REPLACE "${FOLDER}/" "" relative "${content}")
string(FIND "${relative}" "${FOLDER}" left)
if(relative STREQUAL content OR NOT left EQUAL -1)
  message(FATAL_ERROR "${IN}: its songs are not named as files in ${FOLDER}")
endif()
file(WRITE "${OUT}" "${relative}")
