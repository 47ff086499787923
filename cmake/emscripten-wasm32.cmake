# Cross-build for the browser (WebAssembly) with Debian's emscripten:
#   cmake -B build-web -G Ninja --toolchain cmake/emscripten-wasm32.cmake \
#         -DVELTARO_HOST_BUILD_DIR=<native build tree> ...
# Debian's own toolchain file does the work; this adds what the project
# needs around it: Node with the JavaScript parser the optimiser uses, and
# Node as the runner of the test programs.
set(VELTARO_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "Emscripten's folder (Debian package emscripten)")

# emcc's JavaScript optimiser, run at link time, needs the parser acorn,
# which Debian keeps in /usr/share/nodejs; a node that is not Debian's own
# does not look there by itself.
set(VELTARO_NODE_PATH /usr/share/nodejs CACHE PATH "Where Node finds the modules emcc's optimiser needs")
set(ENV{NODE_PATH} ${VELTARO_NODE_PATH})
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${VELTARO_NODE_PATH})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${VELTARO_NODE_PATH})

# The test programs run under Node (their .js beside the .wasm; see
# cmake/VeltaroWeb.cmake for how they find their .wasm and the files).
find_program(VELTARO_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTARO_NODE})

include(${VELTARO_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
