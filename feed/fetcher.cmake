# The feed's fetcher, included by feed/CMakeLists.txt: the address rules on
# every platform, libcurl's client on Linux (WinHTTP's on Windows is
# win32's; the browser fetches nothing).
target_sources(veltaro_feed PRIVATE ${CMAKE_CURRENT_LIST_DIR}/feed_fetcher.cpp)
if(NOT WIN32 AND NOT EMSCRIPTEN)
  find_package(CURL REQUIRED)
  target_sources(veltaro_feed PRIVATE ${CMAKE_CURRENT_LIST_DIR}/curl_fetcher.cpp)
  target_link_libraries(veltaro_feed PRIVATE CURL::libcurl)
endif()
