# ivelda_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per library; every TEST becomes one ctest entry.

include(${CMAKE_CURRENT_LIST_DIR}/IveldaPrecompiled.cmake)

# Besides the standard headers, the heavy headers of the library under test: every test file of a
# library's tests is likely to parse them, so they go into the test executable's precompiled header.
set(IVELDA_TEST_HEADERS_mrv_support <Mrvexcept.h>)
set(IVELDA_TEST_HEADERS_mrv_expressions <Mrvexcept.h> <Mrvexpressions.h>)
set(IVELDA_TEST_HEADERS_mrv_storage <Mrvexcept.h> <Mrvdiskengine_database.h>)
set(IVELDA_TEST_HEADERS_mrv_components <Mrvexcept.h> <Mrvmain.h> <Mrvlocalengine.h>)
set(IVELDA_TEST_HEADERS_mrv_sql <Mrvexcept.h> <Mrvmain.h> <Mrvlocalengine.h> <Mrvsqlcursorcommand.h>)

# Every test belongs to one of two groups, as a ctest label and as a target that builds the group:
# "engine" (the run-time and dataset layers and the engine: the sanitizer builds have these) and
# "windows" (platform/vcl and app, which need Qt). scripts/test builds and runs each group once.
function(ivelda_test_group out)
    foreach(windows_dir IN ITEMS "${PROJECT_SOURCE_DIR}/app" "${PROJECT_SOURCE_DIR}/platform/vcl")
        cmake_path(IS_PREFIX windows_dir "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE is_windows)
        if(is_windows)
            set(${out} windows PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} engine PARENT_SCOPE)
endfunction()

# What every unit of the test code compiles with.
function(ivelda_test_options target)
    # The test code itself compiles without optimisation (the last -O wins): a third of its compile
    # time at -O1 or -O2, while the code under test keeps its level, so the tests run about as fast
    # and the sanitizers check the same code.
    target_compile_options(${target} PRIVATE -O0)
    # GCC 12 reports out-of-bounds copies that cannot happen in inlined std::string operations on
    # long test texts (its bounds analysis of the string's small buffer); the tests build quiet.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    endif()
    # Helpers every suite may use (a test's second process).
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/engine/testsupport)
endfunction()

function(ivelda_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    ivelda_test_options(${name})
    # GoogleTest's header, the standard headers and the heavy headers of the library under test are
    # parsed once rather than once per test file.
    set(headers <gtest/gtest.h> ${IVELDA_STD_HEADERS})
    foreach(lib IN LISTS ARG_LIBS)
        list(APPEND headers ${IVELDA_TEST_HEADERS_${lib}})
    endforeach()
    list(REMOVE_DUPLICATES headers)
    ivelda_test_group(group)
    if(group STREQUAL "engine")
        # The engine's test executables of one header list share one precompiled header, made by a
        # small target of its own (so that building one executable builds no other). The windows'
        # tests each make their own: Qt's flags differ from one to another.
        string(MD5 key "${headers}")
        string(SUBSTRING ${key} 0 8 key)
        set(pch ivelda_test_pch_${key})
        if(NOT TARGET ${pch})
            add_library(${pch} OBJECT ${PROJECT_SOURCE_DIR}/cmake/Precompiled.cpp)
            target_link_libraries(${pch} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
            ivelda_test_options(${pch})
            target_precompile_headers(${pch} PRIVATE ${headers})
        endif()
        target_precompile_headers(${name} REUSE_FROM ${pch})
    else()
        target_precompile_headers(${name} PRIVATE ${headers})
    endif()
    if(NOT TARGET ${group}_tests)
        add_custom_target(${group}_tests)
    endif()
    add_dependencies(${group}_tests ${name})
    # Starting an executable costs a tenth of a second or more under the sanitizers, most of it in
    # the dynamic loader's relocations of a position-independent executable: the tests link as
    # fixed-address executables (their second processes start the same way, many times a campaign).
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_link_options(${name} PRIVATE -no-pie)
    endif()
    if(group STREQUAL "engine" AND IVELDA_TEST_SHARDS GREATER 0)
        ivelda_add_test_shards(${name} ${group})
    else()
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                             PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${group})
    endif()
endfunction()

# With IVELDA_TEST_SHARDS at N (scripts/build --sanitize sets it), each engine test executable is N
# ctest entries NAME/0 … NAME/N-1, each a GoogleTest shard (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX)
# that runs its share of the executable's tests in one process, instead of one process per test:
# a process's start and its leak check at exit cost as much as many a test under the sanitizers.
# A test's second process leaves the shard variables out (Childprocess.h). Each shard writes
# GoogleTest's report of its tests' times to test-reports/NAME-N.xml in the build folder
# (scripts/test-time reads them). At 0 (the default), every test is a ctest entry of its own, to be
# run alone with ctest -R.
set(IVELDA_TEST_SHARDS 0 CACHE STRING "ctest entries per engine test executable (0: one per test)")

function(ivelda_add_test_shards name group)
    math(EXPR last "${IVELDA_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
        add_test(NAME ${name}/${shard} COMMAND ${name})
        set_tests_properties(${name}/${shard} PROPERTIES LABELS ${group} ENVIRONMENT
            "GTEST_TOTAL_SHARDS=${IVELDA_TEST_SHARDS};GTEST_SHARD_INDEX=${shard};QT_QPA_PLATFORM=offscreen;GTEST_OUTPUT=xml:${CMAKE_BINARY_DIR}/test-reports/${name}-${shard}.xml")
    endforeach()
endfunction()
