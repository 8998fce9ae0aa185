# The receive filters' wildcard match against fnmatch(3).
add_executable(bench_wildmatch ${CMAKE_CURRENT_SOURCE_DIR}/bench_wildmatch.cpp)
target_link_libraries(bench_wildmatch PRIVATE derur_text benchmark::benchmark)
