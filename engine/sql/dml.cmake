# The data-change statements: INSERT with VALUES rows or a query.
target_sources(mrv_sql PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlinsert.cpp
)

if(TARGET mrv_sql_ddl_tests AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/Sqlinsert_tests.cpp)
    target_sources(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/Sqlinsert_tests.cpp)
endif()
