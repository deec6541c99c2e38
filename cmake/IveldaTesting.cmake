# ivelda_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per library; every TEST becomes one ctest entry.
function(ivelda_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    # GoogleTest's header is parsed once per executable rather than once per test file: about two
    # seconds of each file's compile, which keeps the test command within its hour on two cores.
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
    # GCC 12 reports out-of-bounds copies that cannot happen in inlined std::string operations on
    # long test texts (its bounds analysis of the string's small buffer); the tests build quiet.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    endif()
    # Helpers every suite may use (a test's second process).
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/engine/testsupport)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
