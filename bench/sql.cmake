# The query executor beside SQLite on the same rows in a file: a two-table join and a GROUP BY over
# 100,000 rows, a parameterised point query and INSERT … SELECT of 100,000 rows through the script
# processor, each printed as a ratio to SQLite.
add_executable(bench_sql ${CMAKE_CURRENT_LIST_DIR}/sql.cpp)
target_link_libraries(bench_sql PRIVATE mrv_sql benchmark::benchmark SQLite::SQLite3)
