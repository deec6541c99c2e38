# The program's workload on both sides in one process, every result checked, ratios printed:
# inserts (one post each, one transaction), cold open, the window's unindexed filter, update, delete.
add_executable(bench_workload ${CMAKE_CURRENT_LIST_DIR}/workload.cpp)
target_link_libraries(bench_workload PRIVATE mrv_components SQLite::SQLite3 ZLIB::ZLIB)
