# Release builds (CMAKE_BUILD_TYPE Release; the release-* presets, run by scripts/release.sh):
# small executables, and the same bytes from any folder at any time.

# The release's version, as the file names and `--version` show it.
set(QUORVEL_RELEASE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")

if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  return()
endif()

# -Os rather than -O2: quorvel.exe comes out a tenth smaller (96 KiB against 108 KiB), and its
# start showed no difference beyond the noise of the measurement (README, "Size and start-up").
set(QUORVEL_RELEASE_OPTIMIZATION "-Os" CACHE STRING "Optimisation flag of release builds")

# -g: the debug information is split off into a file of its own when the release is packed.
# Sections per function and per datum, so that the linker can drop what nothing uses (not on
# x86-64 Windows, whose default linker script keeps every section of unwind data and with it
# each function: there the size comes from keeping library members out, app/cxx_runtime.cpp).
set(CMAKE_C_FLAGS_RELEASE "${QUORVEL_RELEASE_OPTIMIZATION} -DNDEBUG -g -ffunction-sections -fdata-sections")
# No run-time type information: nothing asks an object for its type, and without it the class
# descriptions and the runtime's search through base classes stay out of the executables.
set(CMAKE_CXX_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE} -fno-rtti")

# The build folders are mapped out of the objects (file names in the debug information and in
# assertion texts), so that a build in another folder gives the same bytes. As options rather
# than flag text, so that a folder name with a space stays one argument. The build folder's map
# comes last: GCC tries the maps last given first, and the build folder usually lies inside the
# source folder. At the link too, where link-time optimisation compiles once more.
# Where the folders are reached through a link (scripts/checkout-path.sh), the compilers also
# see their real paths (the folder each runs in), which are mapped too. The maps go to GCC in a
# response file, each quoted: a real path may hold a ';', which CMake would split an option at.
set(quorvel_prefix_maps_file "${CMAKE_BINARY_DIR}/quorvel-prefix-maps.rsp")
set(quorvel_prefix_maps_text "")
foreach(pair "${CMAKE_SOURCE_DIR}|/usr/src/quorvel" "${CMAKE_BINARY_DIR}|/usr/src/quorvel/build")
  string(REGEX REPLACE "\\|[^|]*$" "" folder "${pair}")
  string(REGEX REPLACE "^.*\\|" "" mapped "${pair}")
  file(REAL_PATH "${folder}" real_folder)
  foreach(path IN ITEMS "${folder}" "${real_folder}")
    string(REPLACE "\\" "\\\\" path "${path}")
    string(REPLACE "\"" "\\\"" path "${path}")
    string(APPEND quorvel_prefix_maps_text "\"-ffile-prefix-map=${path}=${mapped}\"\n")
  endforeach()
endforeach()
file(WRITE "${quorvel_prefix_maps_file}" "${quorvel_prefix_maps_text}")
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:@${quorvel_prefix_maps_file}>")
# The link takes them too, from the same file: link-time optimisation compiles once more in the
# folder the link runs in, which the compiler names by its real path, and writes that into the
# debug information. Named from the build folder, where the link runs: CMake writes a '$' in the
# options of a link twice escaped, so that the shell read another path.
add_link_options("@quorvel-prefix-maps.rsp")

set(quorvel_release_link_flags "-Wl,--gc-sections")
if(WIN32)
  # A PE file carries its link time; zero instead, so that two links give the same bytes.
  string(APPEND quorvel_release_link_flags " -Wl,--no-insert-timestamp")
endif()
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "${quorvel_release_link_flags}")

# Link-time optimisation across the program's own libraries.
option(QUORVEL_RELEASE_LTO "Link-time optimisation in release builds" ON)
if(QUORVEL_RELEASE_LTO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT quorvel_ipo OUTPUT quorvel_ipo_output LANGUAGES C CXX)
  if(NOT quorvel_ipo)
    message(FATAL_ERROR "link-time optimisation is not available: ${quorvel_ipo_output}")
  endif()
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  # The optimisation at the link in one process, not in jobs run by make: lto-wrapper writes each
  # option into make's rules in apostrophes, where a path map whose folder's name holds an
  # apostrophe broke the link, and make reads a '$' in it. The object files carry the option too,
  # and the link takes the greater of theirs and its own, so it is set for both. The code is the
  # same; the link notes that it compiled its two parts one after the other.
  foreach(lang C CXX)
    string(REPLACE "-flto=auto" "-flto=1" CMAKE_${lang}_COMPILE_OPTIONS_IPO "${CMAKE_${lang}_COMPILE_OPTIONS_IPO}")
  endforeach()
endif()
