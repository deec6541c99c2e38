# Page encryption and decryption of 4 KB pages per crypto algorithm, against a plain copy of the same
# pages (SQLite has no page cipher to compare with).
add_executable(bench_cipher ${CMAKE_CURRENT_LIST_DIR}/cipher.cpp)
target_link_libraries(bench_cipher PRIVATE mrv_support benchmark::benchmark)
