# The files a Debian package must carry beside the program, made in the
# build folder so that `cmake --install` and `cpack` install the same ones:
#   - the man pages, compressed (gzip -n: no name or time inside, so that the
#     same pages always give the same bytes);
#   - the changelog, from packaging/changelog.in, compressed alike;
#   - the copyright file in Debian's machine-readable format, made from
#     LICENSE, which stays the one place the licence is written.

# LICENSE: a title line, the copyright line, then the licence's paragraphs.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_copyright REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright (\\([cC]\\) )?" "" license_copyright "${license_copyright}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" license_text "${license_text}")
string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
# In the format, the licence text is indented one space, and an empty line is " .".
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
# What LICENSE calls the MIT License is named Expat in Debian's format.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${license_copyright}
License: Expat
${license_text}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)

find_program(GZIP gzip REQUIRED)
set(compressed_files)
foreach(pair "man/veltrane.1|veltrane.1.gz" "man/veltrane.ko.1|veltrane.ko.1.gz"
             "${CMAKE_BINARY_DIR}/packaging/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${compressed}
    COMMAND ${GZIP} -9nc ${source} > ${CMAKE_BINARY_DIR}/packaging/${compressed}
    DEPENDS ${source} VERBATIM)
  list(APPEND compressed_files ${CMAKE_BINARY_DIR}/packaging/${compressed})
endforeach()
add_custom_target(veltrane_package_files ALL DEPENDS ${compressed_files})
