# Queries: SELECT and query-expression parsing, FROM references, plan building, and the subqueries of
# expressions running as query expressions.
target_sources(mrv_sql PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlselect_parse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlselect_plan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlselect_names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlunion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlsubquery.cpp
)
