# Core of the support library: memory, types, values, conversions, containers, streams, rounding,
# date templates, case maps, run-time routines, the engine exception and the SQL vocabulary.
add_library(mrv_support STATIC
    Mrvconst.cpp
    Mrvexcept.cpp
    Mrvmemory.cpp
    Mrvlockorder.cpp
    Mrvtypes.cpp
    Mrvconverts_common.cpp
    Mrvconverts_cast.cpp
    Mrvconverts_compare.cpp
    Mrvcolumnkind.cpp
    Mrvvaluebytes.cpp
    Mrvd4routines.cpp
    Mrvvariant.cpp
    Mrvvariant_arith.cpp
    Mrvstreams.cpp
    Mrvtypesroutines.cpp
    Mrvdecimalrounding.cpp
    Mrvstrutils.cpp
    Mrvdateformat.cpp
    Mrvscanconditions.cpp
    Mrvfieldaccess.cpp
)
target_include_directories(mrv_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(mrv_support PUBLIC rtl ZLIB::ZLIB BZip2::BZip2)

ivelda_add_test(mrv_support_tests
    SOURCES
        tests/core/Except_const_tests.cpp
        tests/core/Memory_tests.cpp
        tests/core/Lockorder_tests.cpp
        tests/core/Types_tests.cpp
        tests/core/Variant_tests.cpp
        tests/core/Converts_tests.cpp
        tests/core/Containers_tests.cpp
        tests/core/Streams_tests.cpp
        tests/core/Rounding_dates_tests.cpp
        tests/core/Scanconditions_fields_tests.cpp
        tests/core/Childprocess_tests.cpp
    LIBS mrv_support
)
