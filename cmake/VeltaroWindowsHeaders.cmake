# Header-only libraries for the Windows build: CLI11 and nlohmann-json.
# Debian installs them into /usr/include, which a cross build cannot put on
# its include path (it holds the host's C library headers), and the cross
# build finds no CMake packages outside the MinGW sysroot. So just their two
# folders are linked into one folder of the build tree, and the targets the
# Debian packages would define, CLI11::CLI11 and
# nlohmann_json::nlohmann_json, are made here over that folder (a system
# include folder).
set(VELTARO_HEADER_LIBS_DIR ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VELTARO_HEADER_LIBS_DIR})
foreach(folder CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(WARNING "/usr/include/${folder} is missing (libcli11-dev, nlohmann-json3-dev)")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${VELTARO_HEADER_LIBS_DIR}/${folder} SYMBOLIC)
endforeach()
foreach(target CLI11::CLI11 nlohmann_json::nlohmann_json)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VELTARO_HEADER_LIBS_DIR})
endforeach()
