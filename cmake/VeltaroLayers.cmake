# The libraries' layers, checked when the build is configured: each library
# links directly only the libraries this table allows it (the layers below
# it); its sources include headers only of its own folder, of the folders of
# the libraries below it and of base/ (every library exports the repository
# root as its include folder, so links alone would not show a header taken
# from a layer beside or above); and the window programs never reach the
# simulator. A library that is not in the table is not checked; add it here
# when you add it.
#
# Each row: <library> followed by the veltaro_* libraries it may link.
# The leaves veltaro_base and veltaro_version (the generated version header)
# may be linked by any library.
set(VELTARO_LAYERS
  "veltaro_base"
  "veltaro_link"
  "veltaro_diagnostics veltaro_link"
  "veltaro_sim veltaro_link"
  "veltaro_sim_pty veltaro_sim veltaro_link"
  "veltaro_catalogue veltaro_sqlcipher"
  "veltaro_update veltaro_link"
  "veltaro_feed veltaro_catalogue veltaro_update veltaro_sodium"
  "veltaro_ui"
  "veltaro_core veltaro_link veltaro_catalogue veltaro_update"
  "veltaro_presenter veltaro_core veltaro_ui veltaro_diagnostics"
  "veltaro_presenter_feed veltaro_presenter veltaro_feed"
  "veltaro_cli_core veltaro_core veltaro_diagnostics veltaro_feed"
  "veltaro_resources veltaro_ui"
  "veltaro_widgets veltaro_ui veltaro_resources"
  "veltaro_gui veltaro_presenter veltaro_presenter_feed veltaro_widgets veltaro_resources"
  "veltaro_win32 veltaro_presenter veltaro_ui"
)

# Programs that show the real window and must not contain the simulator.
set(VELTARO_WITHOUT_SIMULATOR VeltaroPCLink)
set(VELTARO_SIMULATOR_LIBRARIES veltaro_sim veltaro_sim_pty)

# The veltaro_* libraries `target` links, directly or through others.
function(_veltaro_linked_closure target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    get_target_property(links ${current} LINK_LIBRARIES)
    get_target_property(interfaceLinks ${current} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interfaceLinks)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link MATCHES "^veltaro_" AND TARGET ${link} AND NOT link IN_LIST seen)
        list(APPEND seen ${link})
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(veltaro_check_layers)
  foreach(row IN LISTS VELTARO_LAYERS)
    string(REPLACE " " ";" row "${row}")
    list(POP_FRONT row library)
    if(NOT TARGET ${library})
      continue()
    endif()
    get_target_property(links ${library} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link MATCHES "^veltaro_" AND NOT link MATCHES "^veltaro_(base|version)$" AND NOT link IN_LIST row)
        message(FATAL_ERROR "${library} links ${link}, which is not below it "
                            "(cmake/VeltaroLayers.cmake lists what it may link: ${row})")
      endif()
    endforeach()
  endforeach()
  foreach(program IN LISTS VELTARO_WITHOUT_SIMULATOR)
    if(NOT TARGET ${program})
      continue()
    endif()
    _veltaro_linked_closure(${program} linked)
    foreach(simulator IN LISTS VELTARO_SIMULATOR_LIBRARIES)
      if(simulator IN_LIST linked)
        message(FATAL_ERROR "${program} links the simulator (${simulator}); only the demo and "
                            "the tests may")
      endif()
    endforeach()
  endforeach()
endfunction()

# The libraries below `library` in the table, directly or through others.
function(_veltaro_layers_below library out)
  set(below)
  set(queue ${library})
  while(queue)
    list(POP_FRONT queue current)
    foreach(row IN LISTS VELTARO_LAYERS)
      string(REPLACE " " ";" row "${row}")
      list(POP_FRONT row name)
      if(name STREQUAL current)
        foreach(link IN LISTS row)
          if(NOT link IN_LIST below)
            list(APPEND below ${link})
            list(APPEND queue ${link})
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${below} PARENT_SCOPE)
endfunction()

# The top folder of the repository that holds a library's sources.
function(_veltaro_library_folder library out)
  get_target_property(dir ${library} SOURCE_DIR)
  file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${dir}")
  string(REGEX REPLACE "/.*" "" relative "${relative}")
  set(${out} ${relative} PARENT_SCOPE)
endfunction()

function(veltaro_check_includes)
  # The repository's top folders that hold code: an include that names one
  # of them is a project header.
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/*")
  set(projectFolders)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${PROJECT_SOURCE_DIR}/${entry}" AND NOT entry MATCHES "^(\\.|build)")
      list(APPEND projectFolders ${entry})
    endif()
  endforeach()
  foreach(row IN LISTS VELTARO_LAYERS)
    string(REPLACE " " ";" row "${row}")
    list(POP_FRONT row library)
    if(NOT TARGET ${library})
      continue()
    endif()
    _veltaro_library_folder(${library} folder)
    set(allowed ${folder} base)
    _veltaro_layers_below(${library} below)
    foreach(lower IN LISTS below)
      if(TARGET ${lower})
        _veltaro_library_folder(${lower} lowerFolder)
        list(APPEND allowed ${lowerFolder})
      endif()
    endforeach()
    # The library's sources (file names inside generator expressions too)
    # and every header of its folder.
    get_target_property(dir ${library} SOURCE_DIR)
    get_target_property(sources ${library} SOURCES)
    string(REGEX MATCHALL "[A-Za-z0-9_./-]+\\.(cpp|c|h)" sources "${sources}")
    file(GLOB headers "${dir}/*.h")
    set(files)
    foreach(source IN LISTS sources headers)
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${dir}/${source}")
      endif()
      if(EXISTS "${source}" AND NOT source IN_LIST files)
        list(APPEND files "${source}")
      endif()
    endforeach()
    foreach(file IN LISTS files)
      file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"/]+)/.*" "\\1" included "${line}")
        if(included IN_LIST projectFolders AND NOT included IN_LIST allowed)
          file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${file}")
          message(FATAL_ERROR "${shown} includes a header of ${included}/, which ${library} does not "
                              "stand on (cmake/VeltaroLayers.cmake: it may include ${allowed})")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
