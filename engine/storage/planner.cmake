# The search planner of the table engine (unit Mrvplanner) and its test executable.
target_sources(mrv_storage PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Mrvplanner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvplanner_scans.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvplanner_indexviews.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvplanner_lookups.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mrvplanner_walks.cpp
)

ivelda_add_test(mrv_planner_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/planner/Plannertestutil.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/planner/Plannermerge_tests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/planner/Plannerscan_tests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/planner/Plannerchoice_tests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/planner/Plannertext_tests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/planner/Plannerkeys_tests.cpp
    LIBS mrv_storage)
target_include_directories(mrv_planner_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/planner)
