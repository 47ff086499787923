# The libraries' layers, checked when the build is configured: each library
# links directly only the libraries this table allows it (the layers below
# it), and the window programs never reach the simulator. A library that is
# not in the table is not checked; add it here when you add it.
#
# Each row: <library> followed by the veltaro_* libraries it may link.
# veltaro_base, the leaf, may be linked by any library.
set(VELTARO_LAYERS
  "veltaro_base"
  "veltaro_link"
  "veltaro_diagnostics veltaro_link"
  "veltaro_sim veltaro_link"
  "veltaro_sim_pty veltaro_sim veltaro_link"
  "veltaro_catalogue veltaro_sqlcipher"
  "veltaro_update veltaro_link"
  # The window's view takes update/'s MessageIcon until the boxes leave the
  # upload code; then ui/ stands on the standard library alone.
  "veltaro_ui veltaro_update"
  "veltaro_core veltaro_link veltaro_catalogue veltaro_update"
  "veltaro_presenter veltaro_core veltaro_ui"
  "veltaro_cli_core veltaro_core veltaro_diagnostics"
  "veltaro_resources veltaro_ui"
  "veltaro_widgets veltaro_ui veltaro_resources"
  "veltaro_gui veltaro_presenter veltaro_diagnostics veltaro_widgets veltaro_resources"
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
      if(link MATCHES "^veltaro_" AND NOT link STREQUAL "veltaro_base" AND NOT link IN_LIST row)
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
