# Compression throughput of the engine's coders and BLOB stream, against zlib and bzip2 called
# directly on the same buffers (the wrapper's overhead as a ratio).
add_executable(bench_compression ${CMAKE_CURRENT_LIST_DIR}/compression.cpp)
target_link_libraries(bench_compression PRIVATE mrv_support benchmark::benchmark)
