# The query component: a dataset over the script processor, with parameters and a master link.
target_sources(mrv_sql PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlquery.cpp
)
