# The feed's HTTPS fetcher, included by feed/CMakeLists.txt: the time
# limits on every platform, libcurl's client on Linux, WinHTTP on Windows (the
# browser fetches nothing).
target_sources(veltaro_feed PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fetch_timeouts.cpp)
if(NOT WIN32 AND NOT EMSCRIPTEN)
  find_package(CURL REQUIRED)
  target_sources(veltaro_feed PRIVATE ${CMAKE_CURRENT_LIST_DIR}/curl_fetcher.cpp)
  target_link_libraries(veltaro_feed PRIVATE CURL::libcurl)
elseif(WIN32)
  # WinHTTP, and the certificate functions for a test's CA.
  target_sources(veltaro_feed PRIVATE ${CMAKE_CURRENT_LIST_DIR}/winhttp_fetcher.cpp)
  target_link_libraries(veltaro_feed PRIVATE winhttp crypt32)
endif()
