# BLOB compression: CRC32, the compression dispatch with its zlib and bzip2 wrappers, the PPM coder,
# and the compressed BLOB stream.
set(MRV_COMPRESSION_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcompression_crc.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcompression_dispatch.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcompression_headers.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcompression_blobstream.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvzlib.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvbzip2.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvppm.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvppm_model.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvppm_suballoc.cpp)
target_sources(mrv_support PRIVATE ${MRV_COMPRESSION_SOURCES})

set(MRV_COMPRESSION_TEST_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/compression/crc_dispatch_tests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/compression/ppm_tests.cpp)
# The BLOB stream stands on the core's streams; its tests join once those are built.
get_target_property(mrv_support_sources mrv_support SOURCES)
if(mrv_support_sources MATCHES "Mrvstreams" AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/compression/blobstream_tests.cpp)
    list(APPEND MRV_COMPRESSION_TEST_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/compression/blobstream_tests.cpp)
endif()

ivelda_add_test(mrv_compression_tests SOURCES ${MRV_COMPRESSION_TEST_SOURCES} LIBS mrv_support)
