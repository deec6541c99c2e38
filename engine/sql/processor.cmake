# The script processor: statements of one SQL text dispatched, run in turn and counted.
target_sources(mrv_sql PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlprocessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlkeptquery.cpp
)

if(TARGET mrv_sql_ddl_tests AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/Sqlprocessor_tests.cpp)
    target_sources(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/Sqlprocessor_tests.cpp)
endif()

if(TARGET mrv_sql_ddl_tests AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/Deepstatements_tests.cpp)
    target_sources(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/Deepstatements_tests.cpp)
endif()
if(TARGET mrv_sql_ddl_tests AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/Keptquery_tests.cpp)
    target_sources(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/Keptquery_tests.cpp)
endif()
if(TARGET mrv_sql_ddl_tests AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/Uniquekeysteps_tests.cpp)
    target_sources(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/Uniquekeysteps_tests.cpp)
endif()
if(TARGET mrv_sql_ddl_tests AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/Joinlookup_tests.cpp)
    target_sources(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/Joinlookup_tests.cpp)
endif()
if(TARGET mrv_sql_ddl_tests AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/Widestatements_tests.cpp)
    target_sources(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/Widestatements_tests.cpp)
endif()
if(TARGET mrv_sql_ddl_tests AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/Joinchainruns_tests.cpp)
    target_sources(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/Joinchainruns_tests.cpp)
endif()
if(TARGET mrv_sql_ddl_tests AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/Keptjoin_tests.cpp)
    target_sources(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/Keptjoin_tests.cpp)
endif()
