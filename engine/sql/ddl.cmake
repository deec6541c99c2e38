# The table and index definition statements and the transaction statements.
target_sources(mrv_sql PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlddl_columns.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlddl_tables.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlindexstatements.cpp
)

if(COMMAND ivelda_add_test AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/Ddl_tests.cpp)
    ivelda_add_test(mrv_sql_ddl_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/tests/Sqltestutil.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/Ddlcolumns_tests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/Ddl_tests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/Indexstatements_tests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/Sharedfile_tests.cpp
        LIBS mrv_sql)
    target_include_directories(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
endif()
