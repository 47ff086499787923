# CPU time of one poll tick: the adapter presence check and the probe.
add_executable(supervision_bench ${CMAKE_CURRENT_LIST_DIR}/supervision_tick.cpp)
target_link_libraries(supervision_bench PRIVATE veltaro_core veltaro_sim_pty)
