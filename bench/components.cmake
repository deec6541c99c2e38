# The program's workload through the table component beside SQLite on the same rows in a file:
# appends one post each, opening and the first screen, the grid filter, Locate, the first
# title-click sort, record count and number under a filter; each printed as a ratio to SQLite.
add_executable(bench_components ${CMAKE_CURRENT_LIST_DIR}/components.cpp)
target_link_libraries(bench_components PRIVATE mrv_components benchmark::benchmark SQLite::SQLite3)
