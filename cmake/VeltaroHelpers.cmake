# veltaro_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [QT] [CATALOGUE_FIXTURE]
#                  [LABELS <labels...>] [WEB_EXCLUDE <gtest patterns...>]
#                  [RESOURCE_LOCK <name>])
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

function(veltaro_add_test)
  cmake_parse_arguments(T "QT;CATALOGUE_FIXTURE" "NAME;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;WEB_EXCLUDE" ${ARGN})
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
