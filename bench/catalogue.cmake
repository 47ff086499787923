# Catalogue lookups over a large generated catalogue, with and without the
# version indexes.
add_executable(catalogue_bench ${CMAKE_CURRENT_LIST_DIR}/catalogue_lookup.cpp)
target_link_libraries(catalogue_bench PRIVATE veltaro_catalogue benchmark::benchmark)
