# Firmware upload speed over a pseudo-terminal against the line's limit.
add_executable(update_upload_bench ${CMAKE_CURRENT_LIST_DIR}/update_upload_bench.cpp)
target_link_libraries(update_upload_bench PRIVATE veltaro_update veltaro_sim_pty veltaro_firmware_writer)
target_include_directories(update_upload_bench PRIVATE ${PROJECT_SOURCE_DIR})
