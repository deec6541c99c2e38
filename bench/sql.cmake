# The SQL processor beside SQLite on the same two tables (100,000 orders, 10,000 customers): a point
# query, a range, joins, GROUP BY, ORDER BY with TOP, INSERT … SELECT, and UPDATE and DELETE of 1 %,
# 10 % and 50 % of the rows, each prepared once and printed as a ratio to SQLite; and on a second database
# of tables with primary keys and indexes (customers, orders, orders2) a point query, a join by a date
# range and over every order, INSERT … SELECT into the indexed orders2, all with parameters, and
# INSERT … SELECT between two tables of the same columns of many kinds (dates, amounts, texts); and
# SELECT * over a chain of 64 small tables joined one to the next.
add_executable(bench_sql ${CMAKE_CURRENT_LIST_DIR}/sql.cpp)
target_link_libraries(bench_sql PRIVATE mrv_sql benchmark::benchmark SQLite::SQLite3)
