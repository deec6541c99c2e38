# The data-change statements: INSERT with VALUES rows or a query, UPDATE and DELETE.
target_sources(mrv_sql PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlinsert.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqldelete.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlupdate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlwriteright.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvsqlgiveway.cpp
)

if(TARGET mrv_sql_ddl_tests)
    target_sources(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/Sqlinsert_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Sqlinsertruns_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Sqldelete_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Sqldeleteruns_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Sqlupdate_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Sharedchanges_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Restructurewriterprocess_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Sqlexportreadback_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Copyroundtrip_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Storedvalues_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Readsearchpaths_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Sqlindexanswers_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Viewscan_tests.cpp)
endif()
if(TARGET mrv_sql_ddl_tests)
    target_sources(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/Sqlintegerkinds_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Sqlkeykindindexes_tests.cpp)
endif()
if(TARGET mrv_sql_ddl_tests)
    target_sources(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/Columnkindvalues_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Writtenvalues_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Textbytewrites_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Textbytekinds_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Copiedkinds_tests.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/tests/Fieldtextkinds_tests.cpp)
endif()
if(TARGET mrv_sql_ddl_tests)
    target_sources(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/Writtentimesnumbers_tests.cpp)
endif()
if(TARGET mrv_sql_ddl_tests)
    target_sources(mrv_sql_ddl_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/Writtenkinds_tests.cpp)
endif()
