# The browser build (cmake/emscripten-wasm32.cmake): compile and link
# settings for every target, and the two kinds of program it makes.
#
# C++ exceptions through emscripten's JavaScript-based handling
# (-fexceptions). Its WebAssembly exceptions (-fwasm-exceptions) crash
# Debian's binaryen when ASYNCIFY is on, and the page needs ASYNCIFY.
# No threads: the core runs on the page's thread, so nothing is built with
# -pthread, and the tests run the very objects the page links.
add_compile_options(-fexceptions)
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1)

set(VELTARO_WEB_DIR ${PROJECT_SOURCE_DIR}/web)

# veltaro_web_node_program(<target>)
#
# A program that runs under Node from the build tree, as the tests do: it
# sees the host's file system as it is (NODERAWFS), takes Node's
# environment variables, returns main's exit code, and reads its .wasm
# beside its .js itself (Node's fetch takes no file paths).
function(veltaro_web_node_program target)
  target_link_options(${target} PRIVATE
    -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sENVIRONMENT=node
    "SHELL:--pre-js ${VELTARO_WEB_DIR}/node_prelude.js")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VELTARO_WEB_DIR}/node_prelude.js)
endfunction()

# veltaro_web_asyncify(<target> [<function name pattern>...])
#
# Lets <target> suspend inside a blocking call (a serial read awaiting its
# bytes) and resume when a JavaScript promise settles: ASYNCIFY, limited to
# the functions that can be on the stack at that moment. The list is
# web/asyncify_only.txt (our own code, in the veltaro namespace) plus the
# given patterns (the program's entry points: main, the functions the page
# calls; the test framework's frames); everything else (libc,
# libc++, SQLite) stays as it is, which keeps the .wasm small. Names are
# WebAssembly names, as c++filt shows them, '*' matching any run of
# characters.
function(veltaro_web_asyncify target)
  set(list ${CMAKE_CURRENT_BINARY_DIR}/${target}.asyncify_only.txt)
  file(STRINGS ${VELTARO_WEB_DIR}/asyncify_only.txt names REGEX "^[^#]")
  list(APPEND names ${ARGN})
  list(JOIN names "\n" text)
  file(GENERATE OUTPUT ${list} CONTENT "${text}\n")
  target_link_options(${target} PRIVATE -sASYNCIFY=1 -sASYNCIFY_ONLY=@${list})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list} ${VELTARO_WEB_DIR}/asyncify_only.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELTARO_WEB_DIR}/asyncify_only.txt)
endfunction()
