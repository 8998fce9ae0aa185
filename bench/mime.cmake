# Character sets (CP932, ISO-2022-JP) against glibc iconv.
add_executable(bench_charsets ${CMAKE_CURRENT_SOURCE_DIR}/bench_charsets.cpp)
target_link_libraries(bench_charsets PRIVATE derur_mime benchmark::benchmark)
