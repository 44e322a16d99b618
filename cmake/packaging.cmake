# What a release carries besides the executables. scripts/release.sh puts it together:
#   Windows builds: README.txt and LICENSE.txt for the zip (CRLF line ends, for Notepad).
#   Linux build: quorvel-probe with its man page, installed under /usr, and the Debian package
#   made of it by CPack (`cpack -G DEB` in the build folder).
set(quorvel_packaging ${CMAKE_CURRENT_LIST_DIR}/../packaging)

# The release script reads the version from here rather than parsing CMake files.
file(WRITE ${CMAKE_BINARY_DIR}/quorvel-version.txt "${QUORVEL_RELEASE_VERSION}\n")

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(quorvel_arch win64)
    set(quorvel_windows "64-bit Windows (x86-64)")
    set(quorvel_windows_note "This build runs on 64-bit Windows; the win32 zip has the build for\r\n32-bit Windows. Either build tells 32-bit from 64-bit files.")
  else()
    set(quorvel_arch win32)
    set(quorvel_windows "32-bit Windows (x86)")
    set(quorvel_windows_note "This build runs on 32-bit and on 64-bit Windows; the win64 zip has\r\nthe build for 64-bit Windows. Either build tells 32-bit from 64-bit files.")
  endif()
  configure_file(${quorvel_packaging}/README-windows.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  # The licence's text holds no @ names: it is copied as it is, with CRLF line ends.
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  return()
endif()

if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  return()
endif()

include(GNUInstallDirs)
install(TARGETS quorvel-probe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man page carries the release's version, compressed as Debian wants man pages
# (-n: no file name or time in the gzip header).
file(READ ${PROJECT_SOURCE_DIR}/cli/quorvel-probe.1 quorvel_man)
string(REGEX REPLACE "\"quorvel-probe [^\"]*\"" "\"quorvel-probe ${QUORVEL_RELEASE_VERSION}\"" quorvel_man "${quorvel_man}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/quorvel-probe.1 "${quorvel_man}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cli/quorvel-probe.1)

# The changelog's date is the release's time, SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP quorvel_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${quorvel_packaging}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/quorvel-probe.1.gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nkf quorvel-probe.1 changelog
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/packaging
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/quorvel-probe.1 ${CMAKE_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(quorvel_package_docs ALL
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/quorvel-probe.1.gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

install(FILES ${CMAKE_BINARY_DIR}/packaging/quorvel-probe.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${quorvel_packaging}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel-probe)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel-probe)
set(CPACK_PACKAGE_VERSION ${QUORVEL_RELEASE_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvel developers <quorvel@users.noreply.github.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The C library version it needs, from the binary itself (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "tell whether Windows program files are 64-bit or 32-bit\n"
  "quorvel-probe reads the MS-DOS and PE headers of each file named, at most\n"
  "312 bytes of it, and prints 64 for a PE32+ image, 32 for a PE32 image and 0\n"
  "for anything else, one line per file. Options walk folders, read paths from\n"
  "standard input, print JSON lines and fail a build when a file is not of the\n"
  "bitness required.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
include(CPack)
