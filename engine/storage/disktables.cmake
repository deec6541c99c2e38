# Disk databases and disk tables: the database data of a file, record pages and the disk record
# manager, BLOB pages and the disk BLOB manager, and the disk table data.
target_sources(mrv_storage PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Mrvdiskengine_database.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvdiskengine_records_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvdiskengine_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvdiskengine_blobs_pages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvdiskengine_blobs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvdiskengine_tabledata.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvdiskengine_tabledata_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvdiskengine_tabledata_copy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvdiskengine_tabledata_blobs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvdiskengine_tabledata_kept.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvdiskengine_tabledata_repair.cpp
)

# Tests of the disk tables against real files (each source listed once it exists).
set(disktables_test_dir ${CMAKE_CURRENT_LIST_DIR}/tests/disktables)
set(disktables_test_sources)
foreach(name IN ITEMS Disktablescursor Disktablestestutil Disktables_records_tests Disktables_blobs_tests
                      Disktables_database_tests Disktables_multiuser_tests Disktables_tables_tests
                      Disktables_crash_tests Disktables_settings_tests Disktables_interrupted_tests)
    if(EXISTS ${disktables_test_dir}/${name}.cpp)
        list(APPEND disktables_test_sources ${disktables_test_dir}/${name}.cpp)
    endif()
endforeach()
if(disktables_test_sources)
    ivelda_add_test(mrv_disktables_tests SOURCES ${disktables_test_sources} LIBS mrv_storage)
    target_include_directories(mrv_disktables_tests PRIVATE ${disktables_test_dir})
endif()
