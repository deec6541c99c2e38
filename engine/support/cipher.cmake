# The cipher library: protection base and string formats, hashes, block ciphers and their modes, the
# registries, and the page-encryption dispatch.
target_sources(mrv_support PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvdecutil.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvdecutil_formats.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvdecutil_streams.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcipher_hash.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcipher_hashstreams.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcipher_base.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcipher_rijndael.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcipher_blowfish.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcipher_blowfishtables.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcipher_des.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcipher_twofish.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcipher_square.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcipher_testvectors.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvcipher_registry.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Mrvsecurity.cpp)

ivelda_add_test(mrv_cipher_tests
    SOURCES
        ${CMAKE_CURRENT_SOURCE_DIR}/tests/cipher/hash_tests.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/tests/cipher/cipher_tests.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/tests/cipher/page_encryption_tests.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/tests/cipher/format_tests.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/tests/cipher/protection_tests.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/tests/cipher/stream_tests.cpp
    LIBS mrv_support)
