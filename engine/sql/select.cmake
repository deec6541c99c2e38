# Queries: SELECT and query-expression parsing, FROM references and plan building.
target_sources(mrv_sql PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlselect_parse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlselect_plan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlunion.cpp
)
