# veltaro_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [QT] [CATALOGUE_FIXTURE]
#                  [LABELS <labels...>] [WEB_EXCLUDE <gtest patterns...>]
#                  [RESOURCE_LOCK <name>] [UNITY_EXCLUDE <files...>])
#
# One test executable per area. GoogleTest executables are registered with
# gtest_discover_tests so every case shows up in CTest on its own; Qt Test
# executables (QT) are registered as one test and run headless. The browser
# build (WebAssembly under Node) leaves out the cases WEB_EXCLUDE names:
# those that need what the browser does not have (threads, file locks,
# FIFOs); the native build checks that each of those patterns names a case
# (cmake/CheckWebExclusions.cmake). Cases of programs with the same
# RESOURCE_LOCK never run at the same time. CATALOGUE_FIXTURE builds in the
# catalogue fixture (tests/catalogue/catalogue_fixture.h) with its sqlcipher
# shell and the shipped data.
#
# A GoogleTest program's files are compiled together, up to eight in one
# unit (a unity build): each file instantiates much the same GoogleTest
# and standard library templates, which in one unit are compiled once; in
# the sanitizer build a program's files take less than half the processor
# time together that they take one by one. Files of one program then share
# one scope: two that define the same name in their anonymous namespaces
# (a helper, a fixture, a row type) would clash, or worse, a helper of one
# could become a better overload for a call in the other. Such a file is
# compiled on its own (UNITY_EXCLUDE); a clash of equal definitions fails
# the build, so a new one shows at once.
include(GoogleTest)

# The bin folder as the test programs see it. A Windows build runs its tests
# under Wine, where the host's file system is drive Z:.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(VELTARO_TEST_BIN_DIR "Z:${CMAKE_BINARY_DIR}/bin")
  # The Wine prefix is made once, before any test program is first run (test
  # discovery runs them at build time).
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 1 winePrefix)
  add_custom_command(OUTPUT ${winePrefix}/system.reg
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR}
    COMMENT "Making the Wine prefix for the tests"
    VERBATIM)
  add_custom_target(veltaro_wine_prefix DEPENDS ${winePrefix}/system.reg)
  # Wine serves \\<server>\<share> from the prefix's dosdevices/unc/<server>/<share>:
  # the bin folder as a network share, for the tests of paths on a share
  # (written with '/', which Windows takes as '\').
  set(VELTARO_TEST_SHARE_BIN_DIR "//pclink-test/bin")
  add_custom_target(veltaro_wine_share
    COMMAND ${CMAKE_COMMAND} -E make_directory ${winePrefix}/dosdevices/unc/pclink-test
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${CMAKE_BINARY_DIR}/bin ${winePrefix}/dosdevices/unc/pclink-test/bin
    DEPENDS veltaro_wine_prefix
    COMMENT "Serving the bin folder as the share //pclink-test/bin in the Wine prefix"
    VERBATIM)
else()
  set(VELTARO_TEST_BIN_DIR "${CMAKE_BINARY_DIR}/bin")
endif()

# The catalogue fixture's databases are written by the sqlcipher shell, a
# writer that is not ours; the shipped catalogue and images come from the
# veltaro_data target. On Linux that is Debian's sqlcipher tool; a Windows
# test program cannot start a Linux program, so the Windows build makes the
# same shell from Debian's sqlcipher sources (veltaro_sqlcipher_shell) and
# the shipped catalogue, which Debian's SQLCipher wrote, shows that the two
# builds read each other's files. The fixture sets variables through the
# platform's environment helper.
if(WIN32)
  set(VELTARO_SQLCIPHER_CLI "Z:$<TARGET_FILE:veltaro_sqlcipher_shell>")
  set(VELTARO_TEST_ENVIRONMENT_SOURCE ${PROJECT_SOURCE_DIR}/tests/support/win32_environment.cpp)
else()
  find_program(VELTARO_SQLCIPHER_CLI sqlcipher)
  if(NOT VELTARO_SQLCIPHER_CLI)
    message(WARNING "sqlcipher shell not found; the catalogue fixture tests will fail")
    set(VELTARO_SQLCIPHER_CLI sqlcipher)
  endif()
  set(VELTARO_TEST_ENVIRONMENT_SOURCE ${PROJECT_SOURCE_DIR}/tests/support/posix_environment.cpp)
endif()

# ---- precompiled headers --------------------------------------------------
# A test file spends about a second of its compile parsing GoogleTest's and
# the standard library's headers, which every test file includes. They are
# compiled once per tree into a precompiled header (veltaro_test_pch, about
# 6 processor seconds) that every GoogleTest program reuses: they are
# compiled with the same options, which GCC checks (a header it cannot use
# it reads as text, with a warning). Only third-party and standard headers
# go in, so that a change to one of ours recompiles only the files that
# include it. The Qt Test programs have none: each would need its own (Qt
# gives each program its own macros), and Qt's headers precompiled cost as
# much as the few files of such a program save.
#
# The compiler cache keeps working with it: use_compiler_cache
# (scripts/common.sh) sets the sloppiness ccache needs for precompiled
# headers, GCC writes the header's name into its preprocessed output
# (-fpch-preprocess), and clang (the browser build) leaves the time out of
# the header (-fno-pch-timestamp). A header made again is not the same file
# (GCC's are not reproducible), so the files that use it hit the cache when
# the header itself came from it, as in a fresh tree.
set(VELTARO_GTEST_PCH_HEADERS
  <gtest/gtest.h> <algorithm> <chrono> <filesystem> <fstream> <functional> <memory> <optional>
  <sstream> <string> <vector>)

# veltaro_pch_cache_options(<target>): what the compiler cache needs of a
# target that makes or uses a precompiled header.
function(veltaro_pch_cache_options target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# veltaro_test_precompiled_headers(): makes veltaro_test_pch; called in
# tests/ after the test code's compile options, which it must share.
function(veltaro_test_precompiled_headers)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/veltaro_test_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's own object; nothing else.\n")
  add_library(veltaro_test_pch OBJECT ${source})
  target_link_libraries(veltaro_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(veltaro_test_pch PRIVATE ${VELTARO_GTEST_PCH_HEADERS})
  veltaro_pch_cache_options(veltaro_test_pch)
endfunction()

# veltaro_use_test_pch(<target>): a GoogleTest program takes the shared
# precompiled header.
function(veltaro_use_test_pch target)
  target_precompile_headers(${target} REUSE_FROM veltaro_test_pch)
  veltaro_pch_cache_options(${target})
endfunction()

function(veltaro_add_test)
  cmake_parse_arguments(T "QT;CATALOGUE_FIXTURE" "NAME;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;WEB_EXCLUDE;UNITY_EXCLUDE"
                        ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  if(T_CATALOGUE_FIXTURE)
    target_sources(${T_NAME} PRIVATE
      ${PROJECT_SOURCE_DIR}/tests/catalogue/catalogue_fixture.cpp
      ${VELTARO_TEST_ENVIRONMENT_SOURCE})
    target_compile_definitions(${T_NAME} PRIVATE
      VELTARO_SQLCIPHER_CLI="${VELTARO_SQLCIPHER_CLI}"
      VELTARO_DEFAULT_BIN_DIR="${VELTARO_TEST_BIN_DIR}")
    add_dependencies(${T_NAME} veltaro_data)
    if(WIN32)
      add_dependencies(${T_NAME} veltaro_sqlcipher_shell)
    endif()
  endif()
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(TARGET veltaro_wine_prefix)
    add_dependencies(${T_NAME} veltaro_wine_prefix veltaro_wine_share)
  endif()
  if(EMSCRIPTEN)
    veltaro_web_node_program(${T_NAME})
    # The test program's objects are compiled as the page's are; only its
    # link leaves out the whole-module optimisation that the shipped page
    # gets (-O1 after the build type's -O3: emcc takes the last). That pass
    # (wasm-opt -O3, the JavaScript minifier) cost a test program more
    # processor time than compiling its tests (presenter_tests: 50 s against
    # 1.7 s) and saved it about a tenth of its run under Node. Programs that
    # suspend (veltaro_web_asyncify: the page, the Web Serial tests) keep
    # the full link: at -O1 the Web Serial tests failed at exit with "null
    # function or function signature mismatch".
    target_link_options(${T_NAME} PRIVATE -O1)
  endif()
  if(T_QT)
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELTARO_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
      LABELS "${T_LABELS}")
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main)
    veltaro_use_test_pch(${T_NAME})
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 8)
    if(T_UNITY_EXCLUDE)
      set_source_files_properties(${T_UNITY_EXCLUDE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    if(EMSCRIPTEN)
      # Under Node each start compiles the whole .wasm, which costs more
      # than most cases themselves: the program runs all its cases in one
      # start, and its output names the ones that fail.
      set(filter)
      if(T_WEB_EXCLUDE)
        list(JOIN T_WEB_EXCLUDE ":" excluded)
        set(filter "--gtest_filter=-${excluded}")
      endif()
      add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${filter})
      set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "VELTARO_BIN_DIR=${VELTARO_TEST_BIN_DIR}" LABELS "${T_LABELS}")
    else()
      set(lock)
      if(T_RESOURCE_LOCK)
        set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
      endif()
      gtest_discover_tests(${T_NAME}
        PROPERTIES ENVIRONMENT "VELTARO_BIN_DIR=${VELTARO_TEST_BIN_DIR}" LABELS "${T_LABELS}" ${lock}
        DISCOVERY_TIMEOUT 30)
      # The browser build's exclusions must name cases that exist: the
      # native program has all of them (the Windows one lacks the POSIX ones).
      if(T_WEB_EXCLUDE AND NOT WIN32)
        list(JOIN T_WEB_EXCLUDE ":" excluded)
        add_test(NAME ${T_NAME}.web_exclusions
          COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${T_NAME}> -DPATTERNS=${excluded}
                  -P ${PROJECT_SOURCE_DIR}/cmake/CheckWebExclusions.cmake)
        set_tests_properties(${T_NAME}.web_exclusions PROPERTIES LABELS "${T_LABELS}")
      endif()
    endif()
  endif()
endfunction()
