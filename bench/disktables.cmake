# Disk tables against SQLite: inserts, a filtered scan, point lookups through an index, building a
# sort index and a cold open, each printed as engine time / SQLite time. The engine is driven through
# the disk-table tests' small cursor.
set(disktables_bench_cursor ${CMAKE_SOURCE_DIR}/engine/storage/tests/disktables/Disktablescursor.cpp)
if(EXISTS ${disktables_bench_cursor})
    add_executable(bench_disktables ${CMAKE_CURRENT_LIST_DIR}/disktables.cpp ${disktables_bench_cursor})
    target_include_directories(bench_disktables PRIVATE ${CMAKE_SOURCE_DIR}/engine/storage/tests/disktables)
    target_link_libraries(bench_disktables PRIVATE mrv_storage benchmark::benchmark SQLite::SQLite3)
endif()
