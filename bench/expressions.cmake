# Filter evaluation per record: a parsed engine filter over in-memory record buffers beside SQLite
# running the same WHERE over the same rows of an in-memory table.
add_executable(bench_expressions ${CMAKE_CURRENT_LIST_DIR}/expressions.cpp)
target_link_libraries(bench_expressions PRIVATE mrv_expressions benchmark::benchmark SQLite::SQLite3)
