# CP932 conversion against glibc iconv.
add_executable(bench_code_page ${CMAKE_CURRENT_SOURCE_DIR}/bench_code_page.cpp)
target_link_libraries(bench_code_page PRIVATE derur_text benchmark::benchmark)
