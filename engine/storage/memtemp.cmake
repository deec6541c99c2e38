# The in-memory ("MEMORY") and temporary ("TEMP") table engines and their page managers.
target_sources(mrv_storage PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Mrvmemengine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvmemengine_blobs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvmemengine_pages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvmemengine_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvmemengine_tableblobs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvtempengine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvtempengine_pages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvtempengine_records.cpp
)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/memtemp)
    ivelda_add_test(mrv_memtemp_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/tests/memtemp/Memtemp_pages_tests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/memtemp/Memtemp_records_tests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/memtemp/Memtemp_memory_tests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/memtemp/Memtemp_temporary_tests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/memtemp/Memtemp_indexes_tests.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/memtemp/Memtempcursor.cpp
        LIBS mrv_storage)
    target_include_directories(mrv_memtemp_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/memtemp)
endif()
