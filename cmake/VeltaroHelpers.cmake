# veltaro_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [QT] [LABELS <labels...>]
#                  [WEB_EXCLUDE <gtest patterns...>])
#
# One test executable per area. GoogleTest executables are registered with
# gtest_discover_tests so every case shows up in CTest on its own; Qt Test
# executables (QT) are registered as one test and run headless. The browser
# build (WebAssembly under Node) leaves out the cases WEB_EXCLUDE names:
# those that need what the browser does not have (threads, file locks,
# FIFOs).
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

function(veltaro_add_test)
  cmake_parse_arguments(T "QT" "NAME" "SOURCES;LIBS;LABELS;WEB_EXCLUDE" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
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
      gtest_discover_tests(${T_NAME}
        PROPERTIES ENVIRONMENT "VELTARO_BIN_DIR=${VELTARO_TEST_BIN_DIR}" LABELS "${T_LABELS}"
        DISCOVERY_TIMEOUT 30)
    endif()
  endif()
endfunction()
