# The table engine core (unit Mrvbaseengine): metadata streams, cursor and session interface,
# base managers, table data and database data, with its own test target.
target_sources(mrv_storage PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbaseengine_metastream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbaseengine_cursor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbaseengine_database.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbaseengine_managers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbaseengine_tabledata.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbaseengine_tabledata_batch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbaseengine_recordbatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvbaseengine_viewreader.cpp
)

ivelda_add_test(mrv_baseengine_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/baseengine/Baseenginetestutil.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/baseengine/Metastream_tests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/baseengine/Cursor_tests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/baseengine/Managers_tests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/baseengine/Tabledata_tests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/baseengine/Database_tests.cpp
    LIBS mrv_storage)
