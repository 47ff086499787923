# Installation on Linux and the Debian package (CPack). Included from the top
# CMakeLists.txt outside Windows only.
#
# The programs read ProductData.db and Firmware/ beside their own real path
# (/proc/self/exe, which resolves symbolic links), so they are installed
# together into one program folder, lib/veltaro-pclink/ under the prefix, and
# bin/ holds relative symbolic links to them.

include(GNUInstallDirs)

set(VELTARO_PROGRAM_DIR lib/veltaro-pclink)
set(VELTARO_PROGRAMS VeltaroPCLink VeltaroPCLinkDemo veltaro-link veltaro-sim-pty)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS ${VELTARO_PROGRAMS} RUNTIME DESTINATION ${VELTARO_PROGRAM_DIR})
install(FILES ${CMAKE_BINARY_DIR}/bin/ProductData.db DESTINATION ${VELTARO_PROGRAM_DIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/Firmware DESTINATION ${VELTARO_PROGRAM_DIR})

foreach(program IN LISTS VELTARO_PROGRAMS)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(RELATIVE_PATH target \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
         \"\${CMAKE_INSTALL_PREFIX}/${VELTARO_PROGRAM_DIR}/${program}\")
    message(STATUS \"Linking: \${link} -> \${target}\")
    file(CREATE_LINK \"\${target}\" \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")")
endforeach()

# The launcher runs the installed program by its full path, so it works for
# any prefix, also one outside PATH. The path is written at install time:
# cmake --install --prefix and CPack choose the prefix then.
install(CODE "
  set(VELTARO_LAUNCHER_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/VeltaroPCLink\")
  set(desktop \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/veltaro-pclink.desktop\")
  message(STATUS \"Installing: \${desktop}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/resources/veltaro-pclink.desktop.in\" \"\${desktop}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${desktop}\")")
# The icons in the hicolor theme (drawn at build time, resources/).
get_directory_property(VELTARO_ARTWORK_DIR DIRECTORY resources DEFINITION VELTARO_ARTWORK_DIR)
get_directory_property(VELTARO_ICON_SIZES DIRECTORY resources DEFINITION VELTARO_ICON_SIZES)
foreach(size IN LISTS VELTARO_ICON_SIZES)
  install(FILES ${VELTARO_ARTWORK_DIR}/icon_128_${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME veltaro-pclink.png)
endforeach()
# The metadata, the manual page and the changelog name the version; they are
# written into the build tree with it.
set(packagingDir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/com.veltaroracing.PCLink.metainfo.xml.in
  ${packagingDir}/com.veltaroracing.PCLink.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/VeltaroPCLink.1.in ${packagingDir}/VeltaroPCLink.1 @ONLY)
install(FILES ${packagingDir}/com.veltaroracing.PCLink.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Access to the adapter for the user at the seat, and ModemManager kept away
# from it. Installing the rule reloads nothing; the package's postinst does.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-veltaro-pclink.rules
  DESTINATION lib/udev/rules.d)

# Manual pages, compressed as Debian wants them. veltaro-link's and
# veltaro-sim-pty's are made by help2man from what their --help prints, so
# they follow the programs; the window programs' page is written by hand.
find_program(VELTARO_HELP2MAN help2man)
find_program(VELTARO_GZIP gzip)
set(manDir ${CMAKE_BINARY_DIR}/packaging/man)
set(manPages)
if(VELTARO_HELP2MAN AND VELTARO_GZIP)
  foreach(program veltaro-link veltaro-sim-pty)
    if(program STREQUAL "veltaro-link")
      set(summary "identify Veltaro ESCs and the Program Box and update their firmware")
    else()
      set(summary "a simulated Veltaro ESC or Program Box on a pseudo-terminal")
    endif()
    add_custom_command(
      OUTPUT ${manDir}/${program}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${manDir}
      COMMAND ${VELTARO_HELP2MAN} --no-info --no-discard-stderr
              --version-string=${VELTARO_VERSION} --name=${summary}
              --output=${manDir}/${program}.1 $<TARGET_FILE:${program}>
      COMMAND ${VELTARO_GZIP} -9nf ${manDir}/${program}.1
      DEPENDS ${program}
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    list(APPEND manPages ${manDir}/${program}.1.gz)
  endforeach()
else()
  message(STATUS "help2man or gzip not found: the command-line manual pages are not made")
endif()
if(VELTARO_GZIP)
  add_custom_command(
    OUTPUT ${manDir}/VeltaroPCLink.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${manDir}
    COMMAND ${VELTARO_GZIP} -9nc ${packagingDir}/VeltaroPCLink.1 > ${manDir}/VeltaroPCLink.1.gz
    DEPENDS ${packagingDir}/VeltaroPCLink.1
    COMMENT "Compressing the manual page of the window programs"
    VERBATIM)
  list(APPEND manPages ${manDir}/VeltaroPCLink.1.gz)
endif()
add_custom_target(veltaro_man ALL DEPENDS ${manPages})
install(FILES ${manPages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(VELTARO_GZIP)
  # The demo shares the window program's page.
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/VeltaroPCLinkDemo.1.gz\")
    file(CREATE_LINK VeltaroPCLink.1.gz \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")")
endif()

# ---- Debian package ------------------------------------------------------------
# scripts/package-deb.sh configures a tree of its own with the prefix /usr and
# runs cpack there.
set(VELTARO_PACKAGE_MAINTAINER "Veltaro PC Link developers <pclink@veltaro-racing.invalid>"
  CACHE STRING "Maintainer field of the Debian package")
set(VELTARO_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package")

set(docDir ${CMAKE_INSTALL_DATADIR}/doc/veltaro-pclink)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${packagingDir}/changelog @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${docDir})
if(VELTARO_GZIP)
  # Ninja makes an output's folder, Make does not: every command that writes
  # into a folder of its own makes it first.
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packagingDir}
    COMMAND ${VELTARO_GZIP} -9nc ${packagingDir}/changelog > ${packagingDir}/changelog.Debian.gz
    DEPENDS ${packagingDir}/changelog
    VERBATIM)
  add_custom_target(veltaro_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${docDir})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltaro-pclink)
set(CPACK_PACKAGE_VERSION ${VELTARO_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELTARO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELTARO_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELTARO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# First line: the synopsis; CPack indents the rest and writes an empty line
# as the paragraph break " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"PC link for Veltaro Racing ESCs and the Program Box
Through a CP210x USB-serial adapter the PC link identifies a Veltaro Racing
ESC behind the Program Box, or the Program Box alone, names its model and
firmware from the product catalogue, and writes a chosen firmware image
into it.

The package holds the window program, a demonstration over a simulated
adapter, the command-line tool veltaro-link, a simulated device on a
pseudo-terminal, and a udev rule that lets the user at the seat open the
adapter.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
