# A version's numbers and installer codes, and the file veltaro-version.env
# that hands them to the scripts. With VELTARO_VERSION (major.minor[.patch])
# and VELTARO_VERSION_ENV (the file to write) set, it sets
#
#   VELTARO_VERSION_MAJOR, _MINOR, _PATCH
#   VELTARO_FILE_VERSION      "2.3.0.0": the Windows version resources
#   VELTARO_MSI_VERSION       "2.3.0": the installer's ProductVersion (Windows
#                             Installer compares three fields)
#   VELTARO_MSI_UPGRADE_CODE  the installer's UpgradeCode, the same for good
#   VELTARO_MSI_PRODUCT_CODE  the installer's ProductCode, new for every
#                             version and the same for every build of one
#
# and writes the file. cmake/VeltaroVersion.cmake includes it for the
# project's version; as a script it does the same for any version, without
# a build, which the installer test uses for the package of the next
# version that it makes from the same programs:
#
#   cmake -DVELTARO_VERSION=1.1 -DVELTARO_VERSION_ENV=next.env -P cmake/VeltaroVersionEnv.cmake

# Windows Installer allows 255.255.65535 and the version resource four
# 16-bit fields; a version outside those is refused here rather than turned
# into a package that upgrades wrongly.
if(NOT VELTARO_VERSION MATCHES "^([0-9]+)\\.([0-9]+)(\\.([0-9]+))?$")
  message(FATAL_ERROR "Version \"${VELTARO_VERSION}\" is not major.minor or major.minor.patch")
endif()
set(VELTARO_VERSION_MAJOR ${CMAKE_MATCH_1})
set(VELTARO_VERSION_MINOR ${CMAKE_MATCH_2})
set(VELTARO_VERSION_PATCH 0)
if(CMAKE_MATCH_4)
  set(VELTARO_VERSION_PATCH ${CMAKE_MATCH_4})
endif()
if(VELTARO_VERSION_MAJOR GREATER 255 OR VELTARO_VERSION_MINOR GREATER 255 OR
   VELTARO_VERSION_PATCH GREATER 65535)
  message(FATAL_ERROR "Version \"${VELTARO_VERSION}\" exceeds 255.255.65535")
endif()

set(VELTARO_FILE_VERSION
  "${VELTARO_VERSION_MAJOR}.${VELTARO_VERSION_MINOR}.${VELTARO_VERSION_PATCH}.0")
set(VELTARO_MSI_VERSION "${VELTARO_VERSION_MAJOR}.${VELTARO_VERSION_MINOR}.${VELTARO_VERSION_PATCH}")

# The installer's UpgradeCode names the product for good: every version
# carries it, and Windows Installer finds the installed one by it. The
# ProductCode is a name-based UUID of the version under it.
set(VELTARO_MSI_UPGRADE_CODE "5B0C3E52-7A1D-4F0E-9C2B-6E8A41D7C3F9")
string(UUID VELTARO_MSI_PRODUCT_CODE NAMESPACE ${VELTARO_MSI_UPGRADE_CODE}
  NAME "VeltaroPCLink ${VELTARO_MSI_VERSION} x64" TYPE SHA1 UPPER)

file(CONFIGURE OUTPUT ${VELTARO_VERSION_ENV} CONTENT [[
VELTARO_VERSION=@VELTARO_VERSION@
VELTARO_MSI_VERSION=@VELTARO_MSI_VERSION@
VELTARO_MSI_UPGRADE_CODE=@VELTARO_MSI_UPGRADE_CODE@
VELTARO_MSI_PRODUCT_CODE=@VELTARO_MSI_PRODUCT_CODE@
]] @ONLY)
